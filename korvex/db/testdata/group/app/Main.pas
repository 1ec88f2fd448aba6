unit Main;

interface

uses helpers, Classes, WinTypes;

{$I Version.inc}

var
  Current: THelper;
  Owner: TComponent;

implementation

uses Hidden;

var
  Counter: Integer;

const
  Doubled = HiddenValue * 2;

procedure Run;
begin
  Counter := 1;
end;

end.
