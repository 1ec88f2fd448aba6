/// <summary>The fixture program.</summary>
program DemoApp;

uses
  App.Main in 'App.Main.pas';

begin
  RunDemo;
end.
