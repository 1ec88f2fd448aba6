unit Shared;

interface

uses
  Common;

type
  TBase = class(TCommonBase)
  public
    procedure Run; override;
  end;

implementation

uses
  Walkers;

procedure TBase.Run;
begin
end;

end.
