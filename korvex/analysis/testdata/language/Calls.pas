unit Calls;

interface

uses
  Shapes;

type
  TPainter = class
  public
    procedure Paint(Shape: TShape; Times: Integer);
    procedure Put(A: Integer); overload;
    procedure Put(A: Integer; B: Integer = 0); overload;
  end;

function KindName(S: TShape): string; overload;
function KindName(C: TShapeClass): string; overload;

implementation

type
  TProc = reference to procedure;

function KindName(S: TShape): string;
begin
  Result := 'shape';
end;

function KindName(C: TShapeClass): string;
begin
  Result := 'class';
end;

procedure TPainter.Paint(Shape: TShape; Times: Integer);
var
  Circle: TCircle;
  Nodes: TNodeList;
  Owned: TOwnedList;
  Items: IList<Integer>;
  Run: TProc;
begin
  Circle := TCircle.Create;
  Nodes := TNodeList.Create;
  Owned := TOwnedList.Create;
  Put(Times);
  KindName(Circle);
  KindName(TCircle);
  Items.Add(Times);
  Run := procedure
    begin
      Put(Times, Times);
    end;
  Shape.Draw;
end;

procedure TPainter.Put(A: Integer);
begin
end;

procedure TPainter.Put(A: Integer; B: Integer);
begin
end;

end.
