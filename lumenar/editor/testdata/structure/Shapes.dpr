program Shapes;

uses
  ShapeUnit in 'ShapeUnit.pas';

begin
end.
