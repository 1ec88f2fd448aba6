/// <summary>Helpers the package uses itself.</summary>
/// <exclude/>
unit Core.Internal;

interface

type
  /// <summary>Counts the shapes made so far.</summary>
  TShapeCounter = class
  public
    /// <summary>The number so far.</summary>
    class var Count: Integer;
  end;

implementation

end.
