unit Common;

interface

type
  TCommonBase = class
  public
    procedure Run; virtual;
  end;

implementation

procedure TCommonBase.Run;
begin
end;

end.
