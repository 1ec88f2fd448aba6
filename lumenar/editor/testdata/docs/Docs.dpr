/// <summary>The program.</summary>
program Docs;

uses
  DocUnit in 'DocUnit.pas',
  OtherUnit in 'OtherUnit.pas';

begin
end.
