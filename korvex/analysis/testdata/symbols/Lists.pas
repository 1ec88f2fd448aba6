unit Lists;

interface

type
  TStringList = class
  public
    procedure Add(const S: string);
    function Count: Integer;
    procedure Sort;
  end;

  TSet = class
  public
    procedure Include(Value: Integer);
  end;

implementation

procedure TStringList.Add(const S: string);
begin
end;

function TStringList.Count: Integer;
begin
  Result := 0;
end;

procedure TStringList.Sort;
begin
end;

procedure TSet.Include(Value: Integer);
begin
end;

end.
