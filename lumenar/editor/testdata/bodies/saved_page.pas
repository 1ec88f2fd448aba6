/// <summary>The unit.</summary>
unit DocUnit;

interface

type
  /// <summary>Colours
  ///   of things.</summary>
  TColour = (
    /// <summary>Red.</summary>
    clRed,
    /// <summary>Green.</summary>
    clGreen);

  TLater = class;

  /// <summary>
  ///   A shape whose summary is long enough to be wrapped when the width is small.
  /// </summary>
  /// <remarks>
  ///   Other remarks.
  /// </remarks>
  TShape = class
  public
    X: Integer; Y: Integer;
    /// <summary>Shared.</summary>
    A, B: Integer;
    Z: Integer; /// <summary>Trailing.</summary>
    W: Integer;
    /// <summary>Draws.</summary>
    procedure Draw; overload;
    /// <summary>Draws scaled.</summary>
    procedure Draw(Scale: Integer); overload;
    /// <summary>Not formatted:</summary>
    // a plain comment line
    /// <remarks>Kept   as   written.</remarks>
    procedure Skip;
	procedure Tabbed;
  end;

  /// <summary>The full declaration.</summary>
  TLater = class
  end;

{$I Shared.inc}

implementation

/// <summary>Implementation comment.</summary>
procedure TShape.Draw;
begin
end;

procedure TShape.Draw(Scale: Integer);
begin
end;

procedure TShape.Skip;
begin
end;

procedure TShape.Tabbed;
begin
end;

function Shared: Integer;
begin
  Result := 1;
end;

end.
