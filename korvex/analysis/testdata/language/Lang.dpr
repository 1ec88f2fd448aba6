program Lang;

uses
  Shapes in 'Shapes.pas',
  Calls in 'Calls.pas',
  Broken in 'Broken.pas',
  Listing in 'Listing.pas';

begin
end.
