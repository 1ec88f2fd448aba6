program Editor;

uses
  Widgets in 'Widgets.pas',
  Plain in 'Plain.pas';

begin
end.
