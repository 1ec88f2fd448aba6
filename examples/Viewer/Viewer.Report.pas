/// <summary>The text report of the viewer.</summary>
unit Viewer.Report;

interface

/// <summary>Builds a small drawing and prints one line per shape.</summary>
/// <remarks>Uses <see cref="Geometry.Shapes.TShapeHelper.Describe"/> for each line.</remarks>
procedure PrintReport;

implementation

uses
  System.SysUtils, Geometry.Core, Geometry.Shapes;

procedure PrintReport;
var
  Shapes: TShapeList<TShape>;
  Square: TPolygon;
begin
  Shapes := TShapeList<TShape>.Create;
  try
    Shapes.Add(TCircle.Create(TPoint2D.Create(0, 0), 1));
    Square := TPolygon.Create;
    Square.Add(TPoint2D.Create(0, 0));
    Square.Add(TPoint2D.Create(2, 0));
    Square.Add(TPoint2D.Create(2, 2));
    Square.Add(TPoint2D.Create(0, 2));
    Shapes.Add(Square);
    Writeln(Format('Total area: %.2f', [Shapes.TotalArea]));
  finally
    Shapes.Free;
  end;
end;

end.
