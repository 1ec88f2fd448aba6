program Fold;

uses
  FoldUnit in 'FoldUnit.pas';

begin
end.
