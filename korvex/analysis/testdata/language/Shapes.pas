unit Shapes;

interface

type
  IList<T> = interface;

  TShape = class
  private
    FSecret: Integer;
  strict private
    FHidden: Integer;
  protected
    procedure Guard;
  public
    constructor Create; overload;
    procedure Draw; virtual;
    class function Count: Integer;
    property Secret: Integer read FSecret;
  end;
  TShapeClass = class of TShape;

  TCircle = class(TShape)
  public
    procedure Draw; override;
    property Secret;
  end;

  IList<T> = interface
    procedure Add(const Item: T);
  end;

  TList<T> = class(TShape)
  public
    constructor Create(ACapacity: Integer); overload;
  end;

  TListAdapter<T> = class
  end;

  TNodeList = class(TList<TShape>)
  public
    constructor Create(AOwns: Boolean); overload;
  end;

  TOwnedList = class(TList<TShape>)
  public
    constructor Create(AOwns: Boolean = True); overload;
  end;

implementation

procedure TShape.Guard;
begin
  FHidden := FSecret;
end;

constructor TShape.Create;
begin
end;

procedure TShape.Draw;
begin
end;

class function TShape.Count: Integer;
begin
  Result := 0;
end;

procedure TCircle.Draw;
begin
  inherited Draw;
end;

constructor TList<T>.Create(ACapacity: Integer);
begin
  inherited Create;
end;

constructor TNodeList.Create(AOwns: Boolean);
begin
  inherited Create;
end;

constructor TOwnedList.Create(AOwns: Boolean);
begin
  inherited Create;
end;

end.
