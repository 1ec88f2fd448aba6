unit Q.{@other}Other;

interface

implementation

end.
