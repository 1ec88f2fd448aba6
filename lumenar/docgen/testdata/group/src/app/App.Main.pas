/// <summary>The program's only unit.</summary>
unit App.Main;

interface

uses
  Core.Types, Core.Shapes;

type
  /// <summary>Runs the demonstration on a <see cref="TDrawing"/>.</summary>
  TDemo = class
  public
    /// <summary>Builds the drawing.</summary>
    procedure Build;
  end;

/// <summary>Entry point of the program.</summary>
/// <remarks>Calls <see cref="TDemo.Build"/>.</remarks>
procedure RunDemo;

implementation

procedure TDemo.Build;
begin
end;

procedure RunDemo;
begin
  with TDemo.Create do
    Build;
end;

end.
