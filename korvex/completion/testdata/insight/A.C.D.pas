unit A.C.D;

interface

implementation

end.
