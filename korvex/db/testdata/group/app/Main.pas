unit Main;

interface

uses helpers, Classes, WinTypes;

{$I Version.inc}

implementation

uses Hidden;

procedure Run;
begin
  Counter := 1;
end;

end.
