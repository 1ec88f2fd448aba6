unit Shapes;

interface

{$I ShapeConsts.inc}

type
  IDrawable = interface
    procedure Draw;
  end;

  /// The base of every shape.
  TShape = class
  public
    procedure Draw; virtual;
    function Area: Integer; virtual; abstract;
    procedure Move(DX, DY: Integer);
  end;

  /// A round shape.
  TCircle = class(TShape, IDrawable)
  public
    Radius: Integer;
    procedure Draw; override;
    function Area: Integer; override;
  end;

  TFläche = class(TShape)
  public
    Größe: Integer;
    function Area: Integer; override;
  end;

  TCanvas = class
  public
    type
      TPen = class
      public
        procedure Stroke;
      end;
    procedure Paint(Shape: TShape);
  end;

function MakeCircle(R: Integer): TCircle;

implementation

procedure TShape.Draw;
begin
end;

procedure TShape.Move(DX, DY: Integer);
begin
end;

procedure TCircle.Draw;
begin
  inherited Draw;
end;

function TCircle.Area: Integer;
begin
  Result := Radius * Radius * 3;
end;

procedure TCanvas.TPen.Stroke;
begin
end;

function TFläche.Area: Integer;
begin
  Result := Größe * Größe;
end;

procedure TCanvas.Paint(Shape: TShape);
begin
  Shape.Draw;
end;

function MakeCircle(R: Integer): TCircle;
begin
  Result := nil;
end;

end.
