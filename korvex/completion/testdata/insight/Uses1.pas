unit Uses1;

interface

uses Shapes, A.{@ns}

implementation

end.
