unit FoldBare;

interface

type
  // An ordinary comment, not documentation.
  TBare = class
  end;

implementation

end.
