unit OtherUnit;

interface

type
  TOther = class
  end;

implementation

end.
