unit PkgUnit;

interface

type
  TPacked = class
  end;

implementation

end.
