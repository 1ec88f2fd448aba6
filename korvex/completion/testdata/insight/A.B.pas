unit A.B;

interface

implementation

end.
