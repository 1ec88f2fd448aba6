program App;

uses
  Forms in 'Forms.pas';

begin
end.
