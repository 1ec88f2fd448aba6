/// <summary>Shapes that know their area.</summary>
unit ShapeUnit;

interface

type
  /// <summary>A shape in the plane.</summary>
  TShape = class
  public
    /// <summary>The area of the shape.</summary>
    /// <returns>The area in square units.</returns>
    function Area: Double; virtual; abstract;
  end;

  /// <summary>A circle around the origin.</summary>
  TCircle = class(TShape)
  private
    FRadius: Double;
  public
    /// <summary>Makes a circle.</summary>
    /// <param name="ARadius">The radius.</param>
    constructor Create(ARadius: Double);
    /// <inheritdoc/>
    function Area: Double; override;
    /// <summary>The radius given at creation.</summary>
    property Radius: Double read FRadius;
  end;

implementation

constructor TCircle.Create(ARadius: Double);
begin
  FRadius := ARadius;
end;

function TCircle.Area: Double;
begin
  Result := Pi * FRadius * FRadius;
end;

end.
