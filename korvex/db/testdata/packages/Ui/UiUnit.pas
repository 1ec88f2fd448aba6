unit UiUnit;

interface

implementation

end.
