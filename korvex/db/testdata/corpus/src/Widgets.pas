unit Widgets;

{$I widgets.inc}

interface

uses Basics;

implementation

end.
