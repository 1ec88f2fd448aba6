unit Broken;

interface

type
  TBroken = class
  public
    procedure First;
    procedure Stray(constref X: Integer);
    @@
    procedure Second;
    function Third: Integer;
  end;

procedure Loose;
procedure Later(A: Integer);

implementation

procedure TBroken.First;
begin
end;

procedure TBroken.Stray(constref X: Integer);
begin
  Second;
end;

procedure TBroken.Second;
begin
end;

function TBroken.Third: Integer;
begin
  Result := 3;
end;

procedure Loose;
begin
  if True then begin
    Later(1);
end;

procedure Later(A: Integer);
begin
  Loose;
end;

end.
