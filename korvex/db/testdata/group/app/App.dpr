program App;

uses
  Main in 'Main.pas',
  Helpers in 'helpers\Helpers.pas';

begin
end.
