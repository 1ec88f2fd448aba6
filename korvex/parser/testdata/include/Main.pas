program Main;
{$I Sub\PART.inc}
{$I 'SUB\part'}
begin
end.
