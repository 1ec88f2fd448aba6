unit Geo.Units;

interface

type
  TMeasure = class
  public
    Amount: Integer;
  end;

function Metres(V: Integer): Integer;

implementation

procedure Inward;
begin
end;

function Metres(V: Integer): Integer;
begin
  Result := V;
end;

end.
