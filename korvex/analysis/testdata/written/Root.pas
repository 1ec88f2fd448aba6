unit Root;

interface

type
  Checks = class
  end;

implementation

end.
