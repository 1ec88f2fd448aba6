unit System;

interface

type
  TObject = class
  end;

implementation

end.
