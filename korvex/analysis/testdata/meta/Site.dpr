program Site;

uses
  Kinds in 'Kinds.pas',
  Walks in 'Walks.pas',
  Meta in 'Meta.pas';

procedure Main;
begin
end;

begin
end.
