program Lang;

uses
  Shapes in 'Shapes.pas',
  Calls in 'Calls.pas',
  Broken in 'Broken.pas',
  Listing in 'Listing.pas',
  Seqs in 'Seqs.pas',
  Bases in 'Bases.pas',
  Geo.Units in 'Geo.Units.pas',
  Rulers in 'Rulers.pas',
  Measures in 'Measures.pas';

begin
end.
