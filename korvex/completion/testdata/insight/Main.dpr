program Main;

uses
  A.B in 'A.B.pas',
  A.C.D in 'A.C.D.pas',
  Shapes in 'Shapes.pas',
  Uses1 in 'Uses1.pas',
  Uses2 in 'Uses2.pas',
  Uses3 in 'Uses3.pas',
  Zed.Named in 'Zed.Named.pas',
  Other in 'Other.pas';

begin
end.
