unit Uses3;

interface

uses shapes, {@used}

implementation

end.
