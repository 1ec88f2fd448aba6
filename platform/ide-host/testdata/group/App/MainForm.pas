unit MainForm;

interface

uses
  Forms;

type
  /// <summary>
  ///   The main window.
  /// </summary>
  TFormMain = class(TForm)
  end;

implementation

{$R *.dfm}

end.
