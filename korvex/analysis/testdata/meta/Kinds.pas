unit Kinds;

interface

type
  TColor = (Red, Green);
  TColors = set of TColor;
  TSmall = 1..9;
  TProc = procedure(A: Integer);
  TFunc = reference to function(X: Integer): Integer;
  IThing = interface
    procedure Go;
  end;
  IDisp = dispinterface
    procedure Ping;
  end;
  TRec = record
    Value: Integer;
    class operator Implicit(A: Integer): TRec;
    class operator Add(const A, B: TRec): TRec;
  end;
  TRecHelper = record helper for TRec
  end;
  TObj = object
  end;
  TThing = class
  private
    FCount: Integer;
  public
    class var Shared: Integer;
    constructor Create;
    destructor Destroy; override;
    class constructor Init;
    class destructor Done;
    procedure Go;
    property Count: Integer read FCount;
  end;
  TThingHelper = class helper for TThing
  end;
  TList<T> = class
  public
    procedure Add(const Item: T);
    procedure Pair<K, V>(const Key: K; const Value: V);
  end;

const
  Plain = 1;
  Typed: Integer = 2;
  Favourite = Red;

resourcestring
  SHello = 'Hello';

var
  Counter: Integer;

threadvar
  PerThread: Integer;

procedure Global(A: Integer);
function Sum(const Items: array of Integer; Fmt: string = 'x y'): Integer;
procedure Take(const Items: TList<Integer>; const Map: TList<TList<string>>);

implementation

procedure Global(A: Integer);
begin
end;

function Sum(const Items: array of Integer; Fmt: string): Integer;
begin
  Result := 0;
end;

procedure Take(const Items: TList<Integer>; const Map: TList<TList<string>>);
begin
end;

class operator TRec.Implicit(A: Integer): TRec;
begin
  Result.Value := A;
end;

class operator TRec.Add(const A, B: TRec): TRec;
begin
  Result.Value := A.Value + B.Value;
end;

constructor TThing.Create;
begin
end;

destructor TThing.Destroy;
begin
end;

class constructor TThing.Init;
begin
end;

class destructor TThing.Done;
begin
end;

procedure TThing.Go;
begin
end;

procedure TList<T>.Add(const Item: T);
begin
end;

procedure TList<T>.Pair<K, V>(const Key: K; const Value: V);
begin
end;

end.
