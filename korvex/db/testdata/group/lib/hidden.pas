unit hidden;

interface

const
  HiddenValue = 2;

implementation

end.
