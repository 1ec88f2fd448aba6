program Alpha;
begin
end.
