program Fold;

uses
  FoldUnit in 'FoldUnit.pas',
  FoldBare in 'FoldBare.pas';

type
  /// <summary>Runs.</summary>
  TRun = class
  end;

begin
end.
