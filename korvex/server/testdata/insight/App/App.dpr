program App;

uses
  Shapes in 'Shapes.pas',
  SysTools in 'SysTools.pas';

var
  Circle: TCircle;

begin
  Circle := MakeCircle(DefaultRadius);
  Circle.Draw;
end.
