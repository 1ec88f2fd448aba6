unit Forms;

interface

implementation

end.
