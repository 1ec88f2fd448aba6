program App;
begin
end.
