unit System.Classes;

interface

uses SysUtils;

type
  TComponent = class
    Tag: TTag;
  end;

implementation

end.
