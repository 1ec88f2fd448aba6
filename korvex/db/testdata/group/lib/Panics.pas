unit Panics;

interface

{$PANIC}

implementation

end.
