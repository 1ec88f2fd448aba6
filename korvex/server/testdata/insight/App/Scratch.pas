unit Scratch;

interface

uses
  Sys

implementation

end.
