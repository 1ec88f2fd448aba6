program App;

uses
  Shapes in 'Shapes.pas',
  MainForm in 'MainForm.pas' {FormMain};

begin
end.
