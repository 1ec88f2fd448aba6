unit ExtShapes;

interface

uses
  BaseShapes;

type
  TStar = class(TFigure)
  end;

implementation

end.
