unit CoreUnit;

interface

implementation

end.
