program Calls;

uses
  Nodes in 'Nodes.pas';

begin
end.
