program BetaMain;
begin
end.
