/// <summary>Basic values of plane geometry: numbers, points and units.</summary>
/// <remarks>Every other unit of the package builds on these declarations.</remarks>
unit Geometry.Core;

interface

uses
  System.SysUtils;

const
  /// <summary>Two values closer than this count as equal.</summary>
  Epsilon = 1e-9;

  /// <summary>The largest number of vertices a polygon may have.</summary>
  MaxVertices: Integer = 1024;

resourcestring
  /// <summary>The message of <see cref="EGeometryError"/> for a negative length.</summary>
  SNegativeLength = 'A length cannot be negative: %g';

type
  /// <summary>A length or coordinate in plane units.</summary>
  TCoord = Double;

  /// <summary>The unit a length is measured in.</summary>
  TLengthUnit = (
    /// <summary>Millimetres.</summary>
    luMillimetre,
    /// <summary>Centimetres.</summary>
    luCentimetre,
    /// <summary>Inches.</summary>
    luInch
  );

  /// <summary>A set of <see cref="TLengthUnit"/> values.</summary>
  TLengthUnits = set of TLengthUnit;

  /// <summary>Raised when a shape is given an impossible measure.</summary>
  EGeometryError = class(Exception);

  /// <summary>A point of the plane.</summary>
  /// <example>
  ///   <code>
  ///   P := TPoint2D.Create(3, 4);
  ///   Writeln(P.Length:0:1); // 5.0
  ///   </code>
  /// </example>
  TPoint2D = record
    /// <summary>The horizontal coordinate.</summary>
    X: TCoord;
    /// <summary>The vertical coordinate.</summary>
    Y: TCoord;
    /// <summary>Makes a point.</summary>
    /// <param name="AX">The horizontal coordinate.</param>
    /// <param name="AY">The vertical coordinate.</param>
    constructor Create(AX, AY: TCoord);
    /// <summary>The distance from the origin.</summary>
    /// <returns>The length of the vector from (0, 0) to this point.</returns>
    function Length: TCoord;
    /// <summary>Adds two points as vectors.</summary>
    /// <param name="A">The first point.</param>
    /// <param name="B">The second point.</param>
    /// <returns>The point <c>(A.X + B.X, A.Y + B.Y)</c>.</returns>
    class operator Add(const A, B: TPoint2D): TPoint2D;
  end;

  /// <summary>Adds a few conversions to <see cref="TCoord"/> values.</summary>
  TCoordHelper = record helper for TCoord
    /// <summary>The value converted between two units.</summary>
    /// <param name="AFrom">The unit the value is in.</param>
    /// <param name="ATo">The unit wanted.</param>
    /// <returns>The same length in <paramref name="ATo"/>.</returns>
    function Convert(AFrom, ATo: TLengthUnit): TCoord;
  end;

  /// <summary>Called for each point a walk visits.</summary>
  /// <param name="APoint">The point visited.</param>
  TPointVisitor = reference to procedure(const APoint: TPoint2D);

  /// <summary>Notified when a shape changes.</summary>
  /// <param name="Sender">The shape that changed.</param>
  TChangeEvent = procedure(Sender: TObject) of object;

var
  /// <summary>The unit lengths are shown in.</summary>
  DisplayUnit: TLengthUnit = luMillimetre;

threadvar
  /// <summary>The number of shapes measured on this thread.</summary>
  MeasureCount: Integer;

/// <summary>Whether two coordinates are equal within <see cref="Epsilon"/>.</summary>
/// <param name="A">The first value.</param>
/// <param name="B">The second value.</param>
/// <returns>True when they differ by less than <see cref="Epsilon"/>.</returns>
function SameCoord(A, B: TCoord): Boolean; overload;

/// <summary>Whether two points are equal within <see cref="Epsilon"/>.</summary>
/// <param name="A">The first point.</param>
/// <param name="B">The second point.</param>
/// <returns>True when both coordinates are.</returns>
function SameCoord(const A, B: TPoint2D): Boolean; overload;

/// <summary>Checks that a length is not negative.</summary>
/// <param name="ALength">The length to check.</param>
/// <exception cref="EGeometryError">The length is negative.</exception>
procedure CheckLength(ALength: TCoord);

implementation

constructor TPoint2D.Create(AX, AY: TCoord);
begin
  X := AX;
  Y := AY;
end;

function TPoint2D.Length: TCoord;
begin
  Result := Sqrt(X * X + Y * Y);
end;

class operator TPoint2D.Add(const A, B: TPoint2D): TPoint2D;
begin
  Result := TPoint2D.Create(A.X + B.X, A.Y + B.Y);
end;

function TCoordHelper.Convert(AFrom, ATo: TLengthUnit): TCoord;
const
  Millimetres: array[TLengthUnit] of Double = (1, 10, 25.4);
begin
  Result := Self * Millimetres[AFrom] / Millimetres[ATo];
end;

function SameCoord(A, B: TCoord): Boolean;
begin
  Result := Abs(A - B) < Epsilon;
end;

function SameCoord(const A, B: TPoint2D): Boolean;
begin
  Result := SameCoord(A.X, B.X) and SameCoord(A.Y, B.Y);
end;

procedure CheckLength(ALength: TCoord);
begin
  if ALength < 0 then
    raise EGeometryError.CreateResFmt(@SNegativeLength, [ALength]);
end;

end.
