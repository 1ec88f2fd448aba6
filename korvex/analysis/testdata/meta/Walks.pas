unit Walks;

interface

type
  IRun = interface
    procedure Run;
    procedure Stop;
    procedure Missing;
  end;

  TBase = class
  public
    procedure Run;
  end;

  TImpl = class(TBase, IRun)
  private
    procedure Stop;
  end;

  THidden = class(TBase)
  private
    type
      TInner = class(TBase)
      end;
  end;

  TGen<T> = class
  end;

  TFromGen = class(TGen<Integer>, IRun)
  public
    procedure Run;
    procedure Stop;
  end;

  TAliasImpl = TImpl;

  TLoop = class(TLoop, IRun)
  end;

  TPoint = record
    X: Integer;
  end;

  TOuter = class
  public
    type
      TMiddle = class
      public
        type
          TCore = class
          end;
      end;
  end;

implementation

procedure TBase.Run;
begin
end;

procedure TImpl.Stop;
begin
end;

procedure TFromGen.Run;
begin
end;

procedure TFromGen.Stop;
begin
end;

end.
