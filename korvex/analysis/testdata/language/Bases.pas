unit Bases;

interface

type
  TBase = class
  public
    constructor Create; overload; virtual;
    constructor Create(const S: string); overload; virtual;
  end;

  TDerived = class(TBase)
  public
    constructor Create(const S: string); override;
  end;

  TMore = class(TDerived)
  public
    constructor Create; override;
  end;

  TLeaf = class(TDerived)
  end;

  TPlain = class
  public
    constructor Create(const S: string); overload; virtual;
    constructor Create; overload; virtual;
  end;

  TPlainer = class(TPlain)
  public
    constructor Create(const S: string); override;
  end;

  TPlainest = class(TPlainer)
  end;

  TItems<T> = class
  public
    constructor Create; overload;
    constructor Create(const Values: array of T); overload;
  end;

  TObjItems<T> = class(TItems<T>)
  public
    constructor Create; overload;
    constructor Create(AOwns: Boolean); overload;
  end;

  TSeqItems<T> = class(TItems<T>)
  public
    constructor Create(const Values: array of T; ACount: Integer); overload;
  end;

  TShapeItems = class(TObjItems<TObject>)
  end;

  IItems = interface
    function GetItems: string;
    property Items: string read GetItems;
  end;

  TInner = class(TObject, IItems)
  public
    function GetItems: string;
    property Items: string read GetItems;
  end;

  TOuter<T> = class(TObject, IItems)
  private
    FInner: IItems;
    function GetInner: IItems;
  public
    Items: T;
    function GetItems: Integer;
    property Inner: IItems read GetInner implements IItems;
  end;

implementation

constructor TBase.Create;
begin
end;

constructor TBase.Create(const S: string);
begin
end;

constructor TDerived.Create(const S: string);
begin
  Create;
end;

constructor TMore.Create;
begin
  inherited Create;
end;

constructor TPlain.Create(const S: string);
begin
end;

constructor TPlain.Create;
begin
end;

constructor TPlainer.Create(const S: string);
begin
  inherited Create(S);
end;

constructor TItems<T>.Create;
begin
end;

constructor TItems<T>.Create(const Values: array of T);
begin
  Create;
end;

constructor TObjItems<T>.Create;
begin
  inherited Create;
end;

constructor TObjItems<T>.Create(AOwns: Boolean);
begin
  Create;
end;

constructor TSeqItems<T>.Create(const Values: array of T; ACount: Integer);
begin
  Create;
end;

function TInner.GetItems: string;
begin
  Result := '';
end;

function TOuter<T>.GetInner: IItems;
begin
  Result := FInner;
end;

function TOuter<T>.GetItems: Integer;
begin
  Result := 0;
end;

procedure Descend(K: Integer);
begin
  if K > 0 then
    Descend(K - 1);
end;

function Total(K: Integer): Integer;
begin
  Total := 1;
  if K > 0 then
    Total := K + Total(K - 1);
end;

procedure Build;
var
  D: TDerived;
begin
  D := TDerived.Create;
  Descend(2);
end;

end.
