/// <summary>Shapes that know their area and perimeter.</summary>
unit Geometry.Shapes;

interface

uses
  System.Generics.Collections, Geometry.Core;

type
  /// <summary>Anything with an area.</summary>
  IMeasurable = interface
    ['{8B7C2D4E-1F3A-4B5C-9D6E-7F8091A2B3C4}']
    /// <summary>The area in square plane units.</summary>
    /// <returns>The area, never negative.</returns>
    function Area: TCoord;
  end;

  /// <summary>A shape of the plane.</summary>
  /// <remarks>
  ///   <para>Descendants give the measures; this class keeps the name and
  ///   tells listeners about changes.</para>
  ///   <note type="note">A shape is not thread-safe.</note>
  /// </remarks>
  /// <seealso cref="TCircle"/>
  /// <seealso cref="TPolygon"/>
  TShape = class abstract(TInterfacedObject, IMeasurable)
  private
    FName: string;
    FOnChange: TChangeEvent;
    procedure SetName(const Value: string);
  protected
    /// <summary>Tells the listener that the shape changed.</summary>
    procedure Changed; virtual;
  public
    /// <summary>How many shapes were created so far.</summary>
    class var Created: Integer;
    /// <summary>The name a new shape gets.</summary>
    const DefaultName = 'shape';
    /// <summary>Makes a shape with the default name.</summary>
    constructor Create; virtual;
    /// <summary>Releases the shape.</summary>
    destructor Destroy; override;
    /// <inheritdoc/>
    function Area: TCoord; virtual; abstract;
    /// <summary>The length of the shape's outline.</summary>
    /// <returns>The perimeter in plane units.</returns>
    function Perimeter: TCoord; virtual; abstract;
    /// <summary>The kind of shape, for messages.</summary>
    /// <returns>The class name without its leading T.</returns>
    class function Kind: string;
    /// <summary>The shape's name.</summary>
    /// <value>Any text; setting it calls <see cref="OnChange"/>.</value>
    property Name: string read FName write SetName;
    /// <summary>Called after every change.</summary>
    property OnChange: TChangeEvent read FOnChange write FOnChange;
  end;

  /// <summary>A circle around a centre point.</summary>
  TCircle = class(TShape)
  private
    FCentre: TPoint2D;
    FRadius: TCoord;
  public
    /// <summary>Makes a circle.</summary>
    /// <param name="ACentre">The centre.</param>
    /// <param name="ARadius">The radius, not negative.</param>
    /// <exception cref="EGeometryError"><paramref name="ARadius"/> is negative.</exception>
    constructor Create(const ACentre: TPoint2D; ARadius: TCoord); reintroduce;
    /// <inheritdoc/>
    function Area: TCoord; override;
    /// <inheritdoc/>
    function Perimeter: TCoord; override;
    /// <summary>The radius.</summary>
    property Radius: TCoord read FRadius;
  end;

  /// <summary>A closed polygon.</summary>
  TPolygon = class(TShape)
  private
    FVertices: TList<TPoint2D>;
    function GetVertex(Index: Integer): TPoint2D;
    function GetCount: Integer;
  public
    /// <summary>Makes a polygon without vertices.</summary>
    constructor Create; override;
    /// <summary>Releases the polygon and its vertices.</summary>
    destructor Destroy; override;
    /// <summary>Adds a vertex after the last one.</summary>
    /// <param name="APoint">The new vertex.</param>
    /// <exception cref="EGeometryError">The polygon already has <see cref="MaxVertices"/> vertices.</exception>
    procedure Add(const APoint: TPoint2D);
    /// <summary>Visits every vertex in order.</summary>
    /// <param name="AVisitor">Called once per vertex.</param>
    procedure ForEach(const AVisitor: TPointVisitor);
    /// <inheritdoc/>
    function Area: TCoord; override;
    /// <inheritdoc/>
    function Perimeter: TCoord; override;
    /// <summary>The vertices by position.</summary>
    /// <param name="Index">From 0 to <see cref="Count"/> - 1.</param>
    property Vertices[Index: Integer]: TPoint2D read GetVertex; default;
    /// <summary>The number of vertices.</summary>
    property Count: Integer read GetCount;
  end;

  /// <summary>Shapes of one kind, kept in order.</summary>
  /// <typeparam name="T">The kind of shape kept.</typeparam>
  TShapeList<T: TShape> = class
  private
    FItems: TObjectList<T>;
  public
    /// <summary>Makes an empty list that owns its shapes.</summary>
    constructor Create;
    /// <summary>Releases the list and its shapes.</summary>
    destructor Destroy; override;
    /// <summary>Adds a shape.</summary>
    /// <param name="AShape">The shape; the list owns it from now on.</param>
    /// <returns>The position of the shape.</returns>
    function Add(AShape: T): Integer;
    /// <summary>The sum of all areas.</summary>
    /// <returns>Zero for an empty list.</returns>
    function TotalArea: TCoord;
  end;

  /// <summary>Shows shapes as text.</summary>
  TShapeHelper = class helper for TShape
    /// <summary>A one-line description.</summary>
    /// <returns>The kind, the name and the area.</returns>
    function Describe: string;
  end;

implementation

uses
  System.SysUtils, System.Math;

procedure TShape.SetName(const Value: string);
begin
  FName := Value;
  Changed;
end;

procedure TShape.Changed;
begin
  if Assigned(FOnChange) then
    FOnChange(Self);
end;

constructor TShape.Create;
begin
  inherited Create;
  FName := DefaultName;
  Inc(Created);
end;

destructor TShape.Destroy;
begin
  inherited;
end;

class function TShape.Kind: string;
begin
  Result := Copy(ClassName, 2, MaxInt);
end;

constructor TCircle.Create(const ACentre: TPoint2D; ARadius: TCoord);
begin
  inherited Create;
  CheckLength(ARadius);
  FCentre := ACentre;
  FRadius := ARadius;
end;

function TCircle.Area: TCoord;
begin
  Result := Pi * FRadius * FRadius;
end;

function TCircle.Perimeter: TCoord;
begin
  Result := 2 * Pi * FRadius;
end;

constructor TPolygon.Create;
begin
  inherited Create;
  FVertices := TList<TPoint2D>.Create;
end;

destructor TPolygon.Destroy;
begin
  FVertices.Free;
  inherited;
end;

function TPolygon.GetVertex(Index: Integer): TPoint2D;
begin
  Result := FVertices[Index];
end;

function TPolygon.GetCount: Integer;
begin
  Result := FVertices.Count;
end;

procedure TPolygon.Add(const APoint: TPoint2D);
begin
  if FVertices.Count >= MaxVertices then
    raise EGeometryError.Create('Too many vertices');
  FVertices.Add(APoint);
  Changed;
end;

procedure TPolygon.ForEach(const AVisitor: TPointVisitor);
var
  P: TPoint2D;
begin
  for P in FVertices do
    AVisitor(P);
end;

function TPolygon.Area: TCoord;
var
  I, J: Integer;
begin
  Result := 0;
  for I := 0 to FVertices.Count - 1 do
  begin
    J := (I + 1) mod FVertices.Count;
    Result := Result + FVertices[I].X * FVertices[J].Y - FVertices[J].X * FVertices[I].Y;
  end;
  Result := Abs(Result) / 2;
end;

function TPolygon.Perimeter: TCoord;
var
  I, J: Integer;
begin
  Result := 0;
  for I := 0 to FVertices.Count - 1 do
  begin
    J := (I + 1) mod FVertices.Count;
    Result := Result + Hypot(FVertices[J].X - FVertices[I].X, FVertices[J].Y - FVertices[I].Y);
  end;
end;

constructor TShapeList<T>.Create;
begin
  inherited Create;
  FItems := TObjectList<T>.Create(True);
end;

destructor TShapeList<T>.Destroy;
begin
  FItems.Free;
  inherited;
end;

function TShapeList<T>.Add(AShape: T): Integer;
begin
  Result := FItems.Add(AShape);
end;

function TShapeList<T>.TotalArea: TCoord;
var
  S: T;
begin
  Result := 0;
  for S in FItems do
    Result := Result + S.Area;
end;

function TShapeHelper.Describe: string;
begin
  Result := Format('%s %s: %.2f', [Kind, Name, Area]);
end;

end.
