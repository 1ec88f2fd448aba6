unit ShapeUnit;

interface

type
  /// <summary>A shape.</summary>
  TShape = class
  public
    type
      TInner = record
        X: Integer;
      end;
    procedure Draw; overload;
    procedure Draw(Scale: Integer); overload;
  automated
    procedure Remote;
  end;

implementation

procedure TShape.Draw;
begin
end;

procedure TShape.Draw(Scale: Integer);
begin
end;

procedure TShape.Remote;
begin
end;

end.
