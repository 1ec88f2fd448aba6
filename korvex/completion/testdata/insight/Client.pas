unit Client;

interface

uses Shapes;

var
  C: TShape;
  D: IDrawable;

implementation

procedure Use;
begin
  C.Draw;
  D.Paint;
end;

end.
