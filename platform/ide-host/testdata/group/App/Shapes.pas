/// <summary>Shapes to draw.</summary>
unit Shapes;

interface

type
  /// <summary>
  ///   A shape on the canvas.
  /// </summary>
  TShape = class
  public
    /// <summary>Draws the shape.</summary>
    procedure Draw;
  end;

{$I Shapes.inc}

implementation

procedure TShape.Draw;
begin
end;

function Area: Integer;
begin
  Result := 0;
end;

end.
