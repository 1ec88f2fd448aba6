unit Loose;

interface

implementation

end.
