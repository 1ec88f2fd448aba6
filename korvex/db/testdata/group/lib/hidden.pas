unit hidden;

interface

implementation

end.
