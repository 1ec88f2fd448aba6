unit Nodes;

interface

type
  TNode = class
  public
    Value: Integer;
    procedure Step(A: Integer); virtual;
    function Calc(B: Integer): Integer;
    property Items[Index: Integer]: Integer read Calc;
  end;

function Helper(X: Integer; const S: string): Integer;

implementation

function Helper(X: Integer; const S: string): Integer;
begin
  Result := X + Length(S);
end;

procedure TNode.Step(A: Integer);
var
  L: Integer;
begin
  L := A + Value;
  Value := Calc(L);
  Value := Helper(L, 'x');
  Value := Items[L];
  Step(L);
end;

function TNode.Calc(B: Integer): Integer;
begin
  Result := B * Value;
end;

end.
