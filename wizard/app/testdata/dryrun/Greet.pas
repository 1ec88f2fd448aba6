unit Greet;

interface

type
  /// <summary>A greeter.</summary>
  TGreeter = class
  public
    /// <summary>Says <b>hello</summary>
    procedure Hello;
  end;

implementation

procedure TGreeter.Hello;
begin
end;

end.
