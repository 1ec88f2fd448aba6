program Tool;

uses
  Shapes in '..\App\Shapes.pas';

type
  TSquare = class(TShape)
  public
    Side: Integer;
    function Area: Integer; override;
  end;

function TSquare.Area: Integer;
begin
  Result := Side * Side;
end;

begin
end.
