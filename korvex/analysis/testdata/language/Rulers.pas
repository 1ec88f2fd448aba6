unit Rulers;

interface

var
  Shapes: Integer;

implementation

end.
