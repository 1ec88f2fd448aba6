unit Seqs;

interface

type
  TSeq<T> = class
  public
    procedure Add(const Item: T);
    procedure AddAll(const Items: TArray<T>);
  end;

  TBox<T> = record
    Value: T;
  end;

procedure Put(const Items: TSeq<Integer>; N: Integer); overload;
procedure Put(const A, B: TSeq<Integer>; N: Integer = 0); overload;
procedure Pack(const Box: TBox<Integer>; N: Integer); overload;
procedure Pack(const A, B: TBox<Integer>; N: Integer = 0); overload;
procedure Move(const Source: TArray<Integer>; From, Into, Count: Integer); overload;
procedure Move(const Source: TArray<Integer>; From: Integer; var Dest: TArray<Integer>; Into, Count: Integer); overload;

type
  TArrays = class
  public
    class procedure Copy<T>(const Source: TArray<T>; From, Into, Count: Integer); overload;
    class procedure Copy<T>(const Source: TArray<T>; From: Integer; var Dest: TArray<T>; Into, Count: Integer); overload;
  end;

implementation

procedure TSeq<T>.Add(const Item: T);
begin
end;

procedure TSeq<T>.AddAll(const Items: TArray<T>);
begin
end;

procedure Put(const Items: TSeq<Integer>; N: Integer);
begin
end;

procedure Put(const A, B: TSeq<Integer>; N: Integer);
begin
end;

procedure Pack(const Box: TBox<Integer>; N: Integer);
begin
end;

procedure Pack(const A, B: TBox<Integer>; N: Integer);
begin
end;

procedure Move(const Source: TArray<Integer>; From, Into, Count: Integer);
begin
end;

procedure Move(const Source: TArray<Integer>; From: Integer; var Dest: TArray<Integer>; Into, Count: Integer);
begin
end;

class procedure TArrays.Copy<T>(const Source: TArray<T>; From, Into, Count: Integer);
begin
end;

class procedure TArrays.Copy<T>(const Source: TArray<T>; From: Integer; var Dest: TArray<T>; Into, Count: Integer);
begin
end;

procedure Run;
var
  S: TSeq<Integer>;
  Box: TBox<Integer>;
  Values: TArray<Integer>;
begin
  Put(S, 0);
  Pack(Box, 0);
  Move(Values, 0, 1, 2);
  TArrays.Copy<Integer>(Values, 0, 1, 2);
  TArrays.Copy(Values, 0, 1, 2);
  S.AddAll(Values);
end;

end.
