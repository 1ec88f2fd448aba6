unit Written;

interface

uses Root;

type
  TShade = (sLight, sMid, sDark);
  TSide = (sLeft = 1, sRight = 4, sBack);
  TMid = sLight..sMid;
  TMarks = set of (mkA, mkB);
  TMode = (mSlow, mFast);
  TShades = set of TShade;

const
  DefaultMode = mFast;

type
  IItems<T> = interface
    function GetItems: T;
    property Items: T read GetItems;
  end;

  IOther<T> = interface
    function GetItems: T;
    property Items: T read GetItems;
  end;

  TPainter = class abstract(TObject, IItems<Integer>, IOther<Integer>)
  private
    FWidth: Integer;
    function GetItems: Integer;
    procedure SetWidth(const Value: Integer);
    function GetCell(Row, Column: Integer): string;
  public
    function Get<T: record>(const Target: TObject = nil; Mode: TMode = DefaultMode; Side: TSide = TSide.sRight): T;
    function Make<K, V: class, constructor; W>(Shades: TShades = [sLight, sDark]; Count: Integer = $10 { sixteen }): K;
    procedure Paint; deprecated 'use Draw instead';
    procedure Old; deprecated;
    property Width: Integer read FWidth write SetWidth;
    property Items: Integer read GetItems;
    property Cells[Row, Column: Integer]: string read GetCell;
  end;

  TFinal = class sealed(TPainter)
  end;

  TBox<T: class, constructor> = class
  end;

  Checks = class(Root.Checks)
  end;

implementation

function TPainter.GetItems: Integer; begin Result := 0; end;
procedure TPainter.SetWidth(const Value: Integer); begin end;
function TPainter.GetCell(Row, Column: Integer): string; begin Result := ''; end;
function TPainter.Get<T>(const Target: TObject; Mode: TMode; Side: TSide): T; begin end;
function TPainter.Make<K, V, W>(Shades: TShades; Count: Integer): K; begin end;
procedure TPainter.Paint; begin end;
procedure TPainter.Old; begin end;

end.
