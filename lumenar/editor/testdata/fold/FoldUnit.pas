/// <summary>The unit.</summary>
unit FoldUnit;

interface

type
  /// <summary>
  /// Three lines.
  /// </summary>
  TFirst = class
  end;

  {$I FoldInc.inc}

implementation

type
  /// <summary>Hidden.</summary>
  THidden = class
  end;

end.
