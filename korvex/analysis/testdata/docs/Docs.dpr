program Docs;

uses
  DocUnit in 'DocUnit.pas';

begin
end.
