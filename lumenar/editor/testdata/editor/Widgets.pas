unit Widgets;

interface

type

  TWidget = class;

  /// <summary>Colours.</summary>
  TColour = (clRed, clGreen);

  /// <summary>A point.</summary>
  TPoint = record
    X, Y: Integer;
    class operator Add(const A, B: TPoint): TPoint;
  end;

  /// <summary>A widget.</summary>
  TWidget = class
  private
    FName: string;
  public
    type
      TPart = record
        Size: Integer;
      end;
    constructor Create(const AName: string);
    procedure Draw; overload;
    procedure Draw(Scale: Integer; Fast: Boolean); overload;
    property Name: string read FName;
  end;

{$I Widgets.inc}

/// <summary>Adds.</summary>
function Twice(Value: Integer): Integer;

const
  Limit = 10; {é} Wide = 2;

var
  Current: TWidget;

implementation
uses Plain;
class operator TPoint.Add(const A, B: TPoint): TPoint;
begin
  Result.X := A.X + B.X;
  Result.Y := A.Y + B.Y;
end;

constructor TWidget.Create(const AName: string);
begin
  FName := AName;
end;

procedure TWidget.Draw;
begin
end;

procedure TWidget.Draw(Scale: Integer; Fast: Boolean);
var
  Count: Integer;
begin
  Count := Scale;
end;

function Twice(Value: Integer): Integer;
var
  Doubled: Integer;
begin
  Doubled := Value * 2;
  Result := Doubled;
end;

initialization
  Current := nil;

finalization
  Current := nil;

end.
