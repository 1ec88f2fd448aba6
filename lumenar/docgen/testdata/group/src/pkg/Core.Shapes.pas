/// <summary>Shapes built on <see cref="Core.Types.TPoint2D"/>.</summary>
unit Core.Shapes;

interface

uses
  Core.Types;

type
  /// <summary>The base of every shape.</summary>
  TShape = class
  private
    FOrigin: TPoint2D;
    FOnMoved: TChangeEvent;
  protected
    /// <summary>Draws the outline; overridden by each shape.</summary>
    procedure DrawOutline; virtual; abstract;
  public
    /// <summary>Sets up the shared tables.</summary>
    class constructor Create;
    /// <summary>Frees the shared tables.</summary>
    class destructor Destroy;
    /// <summary>Creates a shape at the origin.</summary>
    constructor Create;
    /// <summary>Moves the shape.</summary>
    /// <param name="Delta">The offset.</param>
    procedure Move(const Delta: TPoint2D); virtual;
    /// <summary>Copies raw bytes into the shape.</summary>
    /// <param name="Buffer">Untyped source.</param>
    /// <param name="Size">Number of bytes.</param>
    procedure Load(const Buffer; Size: Integer); overload;
    /// <summary>Copies the shape from another one.</summary>
    procedure Load(Source: TShape); overload;
    /// <summary>The shape's origin.</summary>
    property Origin: TPoint2D read FOrigin write FOrigin;
    /// <summary>Raised after <see cref="Move"/>.</summary>
    property OnMoved: TChangeEvent read FOnMoved write FOnMoved;
  end;

  /// <summary>A circle.</summary>
  TCircle = class(TShape, ICountable)
  protected
    procedure DrawOutline; override;
  public
    /// <summary>The radius.</summary>
    Radius: Integer;
    /// <summary>Moves the circle and its centre.</summary>
    procedure Move(const Delta: TPoint2D); override;
    /// <summary>Always one.</summary>
    function Count: Integer;
  end;

  /// <summary>Shapes of a drawing, by position.</summary>
  TDrawing = class
  private
    FShapes: TList<TShape>;
    function GetShape(Index: Integer): TShape;
  public
    /// <summary>Adds a shape by position.</summary>
    procedure Add(Index: Integer); overload;
    /// <summary>Adds a shape by name.</summary>
    procedure Add(const Name: string); overload;
    /// <summary>The shapes by position.</summary>
    property Shapes[Index: Integer]: TShape read GetShape;
  end;

implementation

class constructor TShape.Create;
begin
end;

class destructor TShape.Destroy;
begin
end;

constructor TShape.Create;
begin
  inherited Create;
end;

procedure TShape.Move(const Delta: TPoint2D);
begin
  FOrigin := FOrigin + Delta;
end;

procedure TShape.Load(const Buffer; Size: Integer);
begin
end;

procedure TShape.Load(Source: TShape);
begin
  FOrigin := Source.FOrigin;
end;

procedure TCircle.DrawOutline;
begin
end;

procedure TCircle.Move(const Delta: TPoint2D);
begin
  inherited Move(Delta);
end;

function TCircle.Count: Integer;
begin
  Result := 1;
end;

function TDrawing.GetShape(Index: Integer): TShape;
begin
  Result := FShapes[Index];
end;

procedure TDrawing.Add(Index: Integer);
begin
end;

procedure TDrawing.Add(const Name: string);
begin
end;

end.
