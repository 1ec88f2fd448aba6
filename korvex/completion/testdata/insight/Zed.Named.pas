unit Zed.{@unitname}Named;

interface

implementation

end.
