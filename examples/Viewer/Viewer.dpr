/// <summary>Prints the shapes of a small drawing with their areas.</summary>
program Viewer;

{$APPTYPE CONSOLE}

uses
  Geometry.Core,
  Geometry.Shapes,
  Viewer.Report in 'Viewer.Report.pas';

begin
  PrintReport;
end.
