program Tool;

uses
  Common,
  Shared in '..\app\Shared.pas';

type
  TTool = class(TCommonBase)
  public
    procedure Run; override;
  end;

procedure TTool.Run;
begin
end;

begin
end.
