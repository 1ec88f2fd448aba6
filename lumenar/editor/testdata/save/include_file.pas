/// <summary>
///   Shared function.
/// </summary>
function Shared: Integer;
