unit SysUtils;

interface

type
  TTag = Integer;

implementation

end.
