unit BaseShapes;

interface

type
  TFigure = class
  end;

  TSquare = class(TFigure)
  end;

implementation

end.
