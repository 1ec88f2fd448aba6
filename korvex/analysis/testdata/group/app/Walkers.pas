unit Walkers;

interface

uses
  Shared, Shapes;

type
  TWalker = class(TBase)
  public
    procedure Run; override;
  end;

  TRunner = class(TB)
  end;

implementation

procedure TWalker.Run;
begin
end;

end.
