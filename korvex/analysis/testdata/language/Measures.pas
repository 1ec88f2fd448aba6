unit Measures;

interface

uses
  Geo.Units, Shapes, Rulers;

type
  TLength = class(Geo.Units.TMeasure)
  end;

  TOutline = class(Shapes.TShape)
  end;

implementation

procedure Measure;
var
  Local: Integer;
begin
  Local := Geo.Units.Metres(1);
  Local := Shapes.TShape.Count;
end;

end.
