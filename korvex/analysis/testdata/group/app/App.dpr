program App;

uses
  Shapes in 'Shapes.pas',
  Walkers in 'Walkers.pas',
  Shared in 'Shared.pas';

type
  /// A class of the program itself.
  TLocal = class(TWalker)
  public
    procedure Run; override;
  end;

procedure TLocal.Run;
begin
end;

begin
end.
