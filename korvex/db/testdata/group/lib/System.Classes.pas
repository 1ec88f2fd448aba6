unit System.Classes;

interface

uses SysUtils;

implementation

end.
