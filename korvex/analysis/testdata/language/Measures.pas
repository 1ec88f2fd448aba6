unit Measures;

interface

uses
  Geo.Units;

type
  TLength = class(Geo.Units.TMeasure)
  end;

implementation

procedure Measure;
var
  Local: Integer;
begin
  Local := Geo.Units.Metres(1);
end;

end.
