/// <summary>Basic types of the fixture library.</summary>
/// <remarks>Collections, values and events used by <see cref="Core.Shapes"/>.</remarks>
/// <author>Ann Example</author>
/// <since>1.0</since>
/// <version>1.2</version>
unit Core.Types;

interface

{$I Core.Consts.inc}

type
  /// <summary>The colours a shape can have.</summary>
  /// <remarks>Values are listed in declaration order, not alphabetically.</remarks>
  TColorKind = (ckRed, ckGreen, ckBlue, ckAlpha);

  /// <summary>A point with integer coordinates.</summary>
  TPoint2D = record
    /// <summary>Horizontal position.</summary>
    X: Integer;
    /// <summary>Vertical position.</summary>
    Y: Integer;
    /// <summary>Adds two points.</summary>
    /// <param name="A">Left operand.</param>
    /// <param name="B">Right operand.</param>
    /// <returns>The sum of <paramref name="A"/> and <paramref name="B"/>.</returns>
    class operator Add(const A, B: TPoint2D): TPoint2D;
    /// <summary>Turns an integer into a point on the diagonal.</summary>
    class operator Implicit(Value: Integer): TPoint2D;
    /// <summary>Reads a point written as "x,y".</summary>
    class operator Implicit(const Value: string): TPoint2D;
    /// <summary>Turns a point into its X coordinate.</summary>
    class operator Explicit(const Value: TPoint2D): Integer;
  end;

  /// <summary>An alias of <see cref="TPoint2D"/>.</summary>
  TVector2D = TPoint2D;

  /// <summary>Notified when an item changes.</summary>
  /// <param name="Sender">The object that changed.</param>
  /// <param name="Index">Position of the changed item.</param>
  TChangeEvent = procedure(Sender: TObject; Index: Integer) of object;

  /// <summary>Something that can be counted.</summary>
  ICountable = interface
    ['{2B8F1E4A-6C3D-4E5F-9A0B-1C2D3E4F5A6B}']
    /// <summary>The number of items.</summary>
    /// <returns>A value of zero or more.</returns>
    function Count: Integer;
  end;

  /// <summary>A growing list of values of type <typeparamref name="T"/>.</summary>
  /// <typeparam name="T">The item type.</typeparam>
  /// <threadsafety>Instances are not safe to share between threads.</threadsafety>
  /// <example>
  /// <code>
  /// var L: TList&lt;Integer&gt;;
  /// begin
  ///   L := TList&lt;Integer&gt;.Create;
  ///   L.Add(1);
  /// end;
  /// </code>
  /// </example>
  /// <seealso cref="ICountable"/>
  TList<T> = class(TObject, ICountable)
  private
    /// <summary>The stored items.</summary>
    FItems: array of T;
    FCount: Integer;
    FOnChange: TChangeEvent;
    function GetItem(Index: Integer): T;
    procedure SetItem(Index: Integer; const Value: T);
  protected
    /// <summary>Grows the storage.</summary>
    /// <remarks>Called by <see cref="Add"/> when the list is full.</remarks>
    procedure Grow; virtual;
  public
    /// <summary>Creates an empty list.</summary>
    /// <exception cref="EListError">Never raised here.</exception>
    constructor Create;
    /// <summary>Appends a value.</summary>
    /// <param name="Value">The value to append.</param>
    /// <returns>Its index.</returns>
    function Add(const Value: T): Integer; overload;
    /// <summary>Appends every value of an array.</summary>
    /// <param name="Values">The values to append.</param>
    /// <returns>The index of the first value.</returns>
    function Add(const Values: array of T): Integer; overload;
    /// <summary>The number of items.</summary>
    function Count: Integer;
    /// <summary>Removes every item.</summary>
    /// <permission cref="TList`1">Any caller.</permission>
    procedure Clear; deprecated 'Use Reset';
    /// <summary>Removes every item and frees the storage.</summary>
    /// <preliminary/>
    procedure Reset;
    /// <summary>The items by position.</summary>
    /// <param name="Index">Position, from 0.</param>
    /// <value>The item at <paramref name="Index"/>.</value>
    property Items[Index: Integer]: T read GetItem write SetItem; default;
    /// <summary>Raised after an item changed.</summary>
    /// <event>OnChange</event>
    property OnChange: TChangeEvent read FOnChange write FOnChange;
  end;

  /// <summary>Errors of the list classes.</summary>
  /// <remarks>
  /// <list type="table">
  /// <listheader><term>Case</term><description>Meaning</description></listheader>
  /// <item><term>Range</term><description>An index out of range.</description></item>
  /// <item><term>Empty</term><description>No item to take.</description></item>
  /// </list>
  /// </remarks>
  EListError = class(TObject)
  end;

  /// <summary>Keeps values in named slots.</summary>
  /// <remarks>
  /// <para>First paragraph with <b>bold</b>, <i>italic</i> and <u>underlined</u> text.</para>
  /// <p>Second paragraph with <c>inline code</c>,<br/>a line break and a
  /// <a href="https://example.com/store">link</a>.</p>
  /// <note type="caution">Slots are not sorted.</note>
  /// <img src="images/diagram.png"/>
  /// </remarks>
  TStore = class
  public
    type
      /// <summary>One slot of a store.</summary>
      TSlot = record
        /// <summary>The slot's name.</summary>
        Name: string;
        /// <summary>The slot's value.</summary>
        Value: Integer;
      end;
  strict private
    FSlots: array of TSlot;
  private
    /// <summary>A private helper.</summary>
    procedure Compact;
  protected
    /// <summary>A protected hook.</summary>
    procedure Changed; virtual;
  public
    /// <summary>Sets up the store.</summary>
    class constructor Create;
    /// <summary>A value by name.</summary>
    function Find(const Name: string): Integer;
    /// <summary>Internal bookkeeping.</summary>
    /// <exclude/>
    procedure Internal;
    /// <summary>Refers to <see cref="TMissingType"/>, which does not exist.</summary>
    procedure Dangling;
    /// <summary>An unclosed <b>tag.</summary>
    procedure Broken;
  end;

  /// <summary>Adds a description to <see cref="TColorKind"/>.</summary>
  TColorKindHelper = record helper for TColorKind
    /// <summary>The name of the colour.</summary>
    function Name: string;
  end;

/// <summary>Formats a point.</summary>
/// <param name="P">The point.</param>
/// <returns>"(x, y)".</returns>
function FormatPoint(const P: TPoint2D): string; overload;
/// <summary>Formats two coordinates.</summary>
function FormatPoint(X, Y: Integer): string; overload;

{$IFDEF RELEASE}
type
  /// <summary>Declared only in the Release configuration.</summary>
  TReleaseOnly = class
  end;
{$ENDIF}

implementation

type
  /// <summary>Visible with the implementation section only; names <see cref="TNowhere"/>.</summary>
  TImplOnly = class
  end;

class operator TPoint2D.Add(const A, B: TPoint2D): TPoint2D;
begin
  Result.X := A.X + B.X;
  Result.Y := A.Y + B.Y;
end;

class operator TPoint2D.Implicit(Value: Integer): TPoint2D;
begin
  Result.X := Value;
  Result.Y := Value;
end;

class operator TPoint2D.Implicit(const Value: string): TPoint2D;
begin
  Result.X := Length(Value);
  Result.Y := 0;
end;

class operator TPoint2D.Explicit(const Value: TPoint2D): Integer;
begin
  Result := Value.X;
end;

constructor TList<T>.Create;
begin
  inherited Create;
end;

function TList<T>.GetItem(Index: Integer): T;
begin
  Result := FItems[Index];
end;

procedure TList<T>.SetItem(Index: Integer; const Value: T);
begin
  FItems[Index] := Value;
end;

procedure TList<T>.Grow;
begin
  SetLength(FItems, Length(FItems) * 2 + DefaultCapacity);
end;

function TList<T>.Add(const Value: T): Integer;
begin
  if FCount = Length(FItems) then
    Grow;
  FItems[FCount] := Value;
  Result := FCount;
  Inc(FCount);
end;

function TList<T>.Add(const Values: array of T): Integer;
var
  I: Integer;
begin
  Result := FCount;
  for I := 0 to High(Values) do
    Add(Values[I]);
end;

function TList<T>.Count: Integer;
begin
  Result := FCount;
end;

procedure TList<T>.Clear;
begin
  FCount := 0;
end;

procedure TList<T>.Reset;
begin
  FCount := 0;
  FItems := nil;
end;

class constructor TStore.Create;
begin
end;

procedure TStore.Compact;
begin
end;

procedure TStore.Changed;
begin
end;

function TStore.Find(const Name: string): Integer;
var
  I: Integer;
begin
  Result := -1;
  for I := 0 to High(FSlots) do
    if FSlots[I].Name = Name then
      Exit(FSlots[I].Value);
end;

procedure TStore.Internal;
begin
end;

procedure TStore.Dangling;
begin
end;

procedure TStore.Broken;
begin
end;

function TColorKindHelper.Name: string;
begin
  case Self of
    ckRed: Result := 'red';
    ckGreen: Result := 'green';
    ckBlue: Result := 'blue';
  else
    Result := 'alpha';
  end;
end;

function FormatPoint(const P: TPoint2D): string;
begin
  Result := FormatPoint(P.X, P.Y);
end;

function FormatPoint(X, Y: Integer): string;
begin
  Result := '(' + IntToStr(X) + ', ' + IntToStr(Y) + ')';
end;

end.
