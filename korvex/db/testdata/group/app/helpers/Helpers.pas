unit Helpers;

interface

type
  THelper = class
  public
    procedure Run;
  end;

implementation

procedure THelper.Run;
begin
end;

end.
