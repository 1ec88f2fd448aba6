unit Shapes;

interface

type
  TColor = (clRed, clGreen);
  TSmall = 0..9;

  /// <summary>A shape on the <b>canvas</b>.</summary>
  TShape = class
  private
    FWidth: Integer;
  public
    class var Count: Integer;
    Next: {@fieldtype}TShape;
    procedure Draw; virtual;
    class procedure Reset;
    property Width: Integer read {@accessor}FWidth;
  end;

  TCircle = class({@base}TShape)
    Radius: Double;
    procedure Draw; override;
  end;

  IDrawable = interface
    procedure Paint;
  end;

  TPoint = record
    X, Y: Integer;
  end;

  TGrid = array[{@ord}TSmall] of Integer;
  TAlias = {@alias}TPoint;

  /// <summary>Broken <b>markup</summary>
  TBroken = class
  end;

  TList<T> = class
    Items: T;
  end;

  TIntList = TList<Integer>;

var
  Total: Integer;
  Title: string;

function Area(Shape: TShape): Integer;

implementation

function Area(Shape: TShape): Integer;
begin
  Result := Shape.FWidth;
end;

procedure TShape.Draw;
begin
  {@stmt}Total := 1;
end;

class procedure TShape.Reset;
begin
  Count := 0;
end;

procedure TCircle.Draw;
var
  Circle: TCircle;
begin
  Circle := Self;
  Self.{@self}Draw;
end;

end.
