program Lib;

{$APPTYPE CONSOLE}

uses
  Tools in 'Tools.pas';

begin
end.
