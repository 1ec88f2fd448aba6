program App;

uses
  Greet in 'Greet.pas';

begin
end.
