/// <summary>Prints the areas of a few shapes.</summary>
program Shapes;

uses
  ShapeUnit in 'ShapeUnit.pas';

begin
  Writeln(TCircle.Create(2).Area:0:2);
end.
