unit Meta;

interface

type
  IShape = interface
    /// <summary>Draws a <see cref="TBase"/>.</summary>
    procedure Draw;
  end;

  /// <summary>The base.</summary>
  TBase = class
  private
    /// <summary>The secret.</summary>
    FSecret: Integer;
  protected
    procedure Guarded; virtual;
  public
    /// <summary>Draws the base.</summary>
    /// <remarks>More.</remarks>
    procedure Draw; virtual;
    /// <summary>Hidden.</summary>
    /// <exclude/>
    procedure Hidden;
    procedure Foo(A: Integer); overload;
    procedure Foo(const S: string); overload;
    procedure Foo(A, B: Integer); overload;
    /// <summary>The area.</summary>
    /// <param name="Scale">By.</param>
    function Area(Scale: Double = 1.5): Double; virtual; deprecated;
  published
    property Secret: Integer read FSecret;
  end;

  TDerived = class(TBase, IShape)
  public
    procedure Draw; override;
    function Area(Scale: Double = 1.5): Double; override;
  end;

  TOrphan = class(TMissing)
  end;

  TBox<T> = class
  public
    Item: T;
  end;

  TIntBox = class(TBox<Integer>)
  end;

  TShade = (
    Light,
    /// <summary>Not light.</summary>
    Dark);

var
  Boxes: TBox<Integer>;

procedure Paint(var Target; out Count: Integer);

implementation

type
  TImplOnly = class
  end;

procedure TBase.Guarded;
begin
end;

procedure TBase.Draw;
begin
end;

procedure TBase.Hidden;
begin
end;

procedure TBase.Foo(A: Integer);
begin
end;

procedure TBase.Foo(const S: string);
begin
end;

procedure TBase.Foo(A, B: Integer);
begin
end;

function TBase.Area(Scale: Double): Double;
begin
  Result := Scale;
end;

procedure TDerived.Draw;
begin
end;

function TDerived.Area(Scale: Double): Double;
begin
  Result := Scale * 2;
end;

procedure Paint(var Target; out Count: Integer);
begin
  Count := 0;
end;

end.
