unit Shapes;

interface

type
  IX = interface
    procedure Draw;
  end;

  IY = interface(IX)
    procedure Fill;
  end;

  TA = class
  public
    procedure Draw; virtual;
    procedure Plain;
    function Area: Integer; virtual; abstract;
  end;

  TB = class(TA, IX)
  public
    procedure Draw; override;
  end;

  TC = TB;

  TMiddle = class(TA)
  public
    function Area: Integer; override; abstract;
  end;

  TLeaf = class(TMiddle, IY)
  public
    function Area: Integer; override;
    procedure Fill;
  end;

  TAbstractDraw = class(TA, IX)
  public
    procedure Draw; override; abstract;
  end;

  TConcreteDraw = class(TAbstractDraw)
  public
    procedure Draw; override;
  end;

  TGen<T> = class
  public
    procedure Put(const Value: T); virtual;
  end;

  TFromGen = class(TGen<Integer>)
  public
    procedure Put(const Value: Integer); override;
  end;

  TRec = record
    X: Integer;
  end;

  TRecHelper = record helper for TRec
    function Twice: Integer;
  end;

  TFoo = class(TFoo)
  end;

  zeta = class(TB)
  end;

  Alpha = class(TB)
  end;

  beta = class(TB)
  end;

  TOuter = class
  public
    type
      TInner = class(TA)
      end;
  end;

implementation

procedure TA.Draw;
begin
end;

procedure TA.Plain;
begin
end;

procedure TB.Draw;
begin
end;

function TLeaf.Area: Integer;
begin
  Result := 1;
end;

procedure TLeaf.Fill;
begin
end;

procedure TConcreteDraw.Draw;
begin
end;

procedure TGen<T>.Put(const Value: T);
begin
end;

procedure TFromGen.Put(const Value: Integer);
begin
end;

function TRecHelper.Twice: Integer;
begin
  Result := Self.X * 2;
end;

end.
