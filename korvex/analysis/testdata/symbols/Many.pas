unit Many;

interface

uses
  Lists, Decls;

const
  C01 = 1;
  C02 = 2;
  C03 = 3;
  C04 = 4;
  C05 = 5;
  C06 = 6;
  C07 = 7;
  C08 = 8;
  C09 = 9;
  C10 = 10;
  C11 = 11;
  C12 = 12;

type
  TRec1 = record X: Integer; end;
  TRec2 = record X: Integer; end;
  TRec3 = record X: Integer; end;
  TRec4 = record X: Integer; end;
  TRec5 = record X: Integer; end;

procedure Run1;
procedure Run2;
procedure Run3;
procedure Run4;

implementation

procedure Run4;
begin
end;

procedure Run3;
begin
end;

procedure Run2;
begin
end;

procedure Run1;
begin
end;

procedure Local1;
begin
end;

procedure Local2;
begin
end;

procedure Local3;
begin
end;

end.
