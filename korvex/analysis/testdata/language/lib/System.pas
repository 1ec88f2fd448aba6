unit System;

interface

type
  TObject = class
  public
    constructor Create;
    destructor Destroy; virtual;
    procedure Free;
    class function ClassName: string;
  end;
  TClass = class of TObject;
  TArray<T> = array of T;

implementation

constructor TObject.Create;
begin
end;

destructor TObject.Destroy;
begin
end;

procedure TObject.Free;
begin
end;

class function TObject.ClassName: string;
begin
  Result := '';
end;

end.
