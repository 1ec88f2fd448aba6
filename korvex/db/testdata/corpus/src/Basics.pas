unit Basics;

interface

implementation

end.
