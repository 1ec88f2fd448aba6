unit OtherUnit;

interface

{$I Shared.inc}

type
  /// <summary>Holder.</summary>
  THolder = class
  public
    /// <summary>Broken <b>comment.</summary>
    procedure Broken;
    /// <summary>See <see cref="TMissing"/>.</summary>
    procedure Unresolved;
    procedure Plain;
  end;

implementation

function Shared: Integer;
begin
  Result := 0;
end;

procedure THolder.Broken;
begin
end;

procedure THolder.Unresolved;
begin
end;

procedure THolder.Plain;
begin
end;

end.
