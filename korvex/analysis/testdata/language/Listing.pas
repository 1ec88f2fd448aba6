unit Listing;

interface

type
  TListing = class
  public
    procedure Clear;
    function Count: Integer;
  end;

implementation

{$I ListBody.inc}

end.
