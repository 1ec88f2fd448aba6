unit Decls;

interface

uses
  Lists;

type
  /// Colours.
  TColor = (Red, Green, Blue);
{$SCOPEDENUMS ON}
  TMode = (Fast, Slow);
{$SCOPEDENUMS OFF}

  /// A class with overloads.
  TFoo = class
  private
    FValue: Integer;
  public
    procedure Bar; overload;
    procedure Bar(A: Integer); overload;
    procedure Bar(A: string); overload;
    property Value: Integer read FValue;
  end;

  TAlias = TFoo;

  TBox<T> = record
    Item: T;
  end;

  { Its Invoke is declared by the compiler, at no place in the file. }
  TCallback = reference to procedure(A: Integer);

/// A unit-level routine.
procedure Bar;

const
  Limit = 10;

implementation

uses
  Many;

procedure Hidden;
begin
end;

procedure Bar;
begin
end;

procedure TFoo.Bar;
begin
end;

procedure TFoo.Bar(A: Integer);
begin
end;

procedure TFoo.Bar(A: string);
begin
end;

initialization
  Hidden;
finalization
end.
