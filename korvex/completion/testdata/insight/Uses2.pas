unit Uses2;

interface

uses Shapes, a.{@case}

implementation

end.
