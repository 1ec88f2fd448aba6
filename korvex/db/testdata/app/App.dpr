program App;

uses
  Unit1 in 'Unit1.pas',
  Shared in '..\common\Shared.pas',
  Gone in 'Gone.pas',
  System.SysUtils;

begin
end.
