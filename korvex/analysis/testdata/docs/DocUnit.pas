unit DocUnit;

interface

type
  /// <summary>The base.</summary>
  TBase = class
  public
    /// <summary>Draws <b>it</b>.</summary>
    procedure Draw; virtual;
    /// <see cref="Missing1"/> first
    /// text
  /// <see cref="Missing2"/>
    procedure Bad;
    ///<see cref="Missing3"/>
    procedure NoSpace;
  end;

  TDerived = class(TBase)
  public
    procedure Draw; override;
  end;

  IShape = interface
    /// <summary>Paints.</summary>
    procedure Paint;
  end;

  TShape = class(TBase, IShape)
  public
    procedure Paint;
  end;

  TList<T> = class
  end;

  TCycle = class(TCycle)
  public
    procedure Draw; override;
  end;

  {$I DocInc.inc}

  /// <summary>Links.</summary>
  /// <see cref="TBase"/> <see cref="TBase.Draw"/>
  /// <see cref="DocUnit|TList{T}"/> <see cref="OtherUnit"/>
  /// <exclude/>
  TLinks = class
  end;

implementation

type
  /// <summary>Hidden.</summary>
  THidden = class
  end;

procedure TBase.Draw;
begin
end;

procedure TBase.Bad;
begin
end;

procedure TBase.NoSpace;
begin
end;

procedure TDerived.Draw;
begin
end;

procedure TShape.Paint;
begin
end;

procedure TCycle.Draw;
begin
end;

end.
