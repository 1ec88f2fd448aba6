program Symbols;

uses
  Decls in 'Decls.pas',
  Many in 'Many.pas',
  Lists in 'Lists.pas';

/// The program's own routine.
procedure Main;
begin
end;

begin
  Main;
end.
