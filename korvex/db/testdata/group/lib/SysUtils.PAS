unit SysUtils;

interface

implementation

end.
