unit Tools;

interface

/// <summary>
///   Does the work.
/// </summary>
/// <param name="Count">How often.</param>
procedure Tool(Count: Integer);

implementation

procedure Tool(Count: Integer);
begin
end;

end.
