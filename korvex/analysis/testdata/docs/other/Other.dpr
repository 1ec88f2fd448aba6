program Other;

uses
  OtherUnit in 'OtherUnit.pas';

begin
end.
