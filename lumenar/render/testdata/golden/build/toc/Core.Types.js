window.Lumenar = window.Lumenar || {};
window.Lumenar.toc = window.Lumenar.toc || {};
window.Lumenar.toc["Core.Types"] = [{
id: "Core.Types",
title: "Core.Types",
href: "Core.Types.html",
},{
id: "Core.Types-Classes",
title: "Classes",
children: [{
id: "Core.Types.EListError",
title: "EListError",
href: "Core.Types.EListError.html",
},{
id: "Core.Types.TList`1",
title: "TList<T>",
href: "Core.Types.TList(T).html",
children: [{
id: "Core.Types.TList`1-Constructors",
title: "Constructors",
children: [{
id: "Core.Types.TList`1.Create",
title: "Create",
href: "Core.Types.TList(T).Create.html",
}],
},{
id: "Core.Types.TList`1-Properties",
title: "Properties",
children: [{
id: "Core.Types.TList`1.Items",
title: "Items",
href: "Core.Types.TList(T).Items.html",
},{
id: "Core.Types.TList`1.OnChange",
title: "OnChange",
href: "Core.Types.TList(T).OnChange.html",
}],
},{
id: "Core.Types.TList`1-Methods",
title: "Methods",
children: [{
id: "M:Core.Types.TList`1.Add",
title: "Add",
href: "Core.Types.TList(T).Add.html",
},{
id: "Core.Types.TList`1.Clear",
title: "Clear",
href: "Core.Types.TList(T).Clear.html",
},{
id: "Core.Types.TList`1.Count",
title: "Count",
href: "Core.Types.TList(T).Count.html",
},{
id: "Core.Types.TList`1.Grow",
title: "Grow",
href: "Core.Types.TList(T).Grow.html",
},{
id: "Core.Types.TList`1.Reset",
title: "Reset",
href: "Core.Types.TList(T).Reset.html",
}],
}],
},{
id: "Core.Types.TReleaseOnly",
title: "TReleaseOnly",
href: "Core.Types.TReleaseOnly.html",
},{
id: "Core.Types.TStore",
title: "TStore",
href: "Core.Types.TStore.html",
children: [{
id: "Core.Types.TStore-Records",
title: "Records",
children: [{
id: "Core.Types.TStore.TSlot",
title: "TSlot",
href: "Core.Types.TStore.TSlot.html",
children: [{
id: "Core.Types.TStore.TSlot-Fields",
title: "Fields",
children: [{
id: "Core.Types.TStore.TSlot.Name",
title: "Name",
href: "Core.Types.TStore.TSlot.Name.html",
},{
id: "Core.Types.TStore.TSlot.Value",
title: "Value",
href: "Core.Types.TStore.TSlot.Value.html",
}],
}],
}],
},{
id: "Core.Types.TStore-Constructors",
title: "Constructors",
children: [{
id: "Core.Types.TStore.Create@",
title: "Create",
href: "Core.Types.TStore.cctor-Create.html",
}],
},{
id: "Core.Types.TStore-Methods",
title: "Methods",
children: [{
id: "Core.Types.TStore.Broken",
title: "Broken",
href: "Core.Types.TStore.Broken.html",
},{
id: "Core.Types.TStore.Changed",
title: "Changed",
href: "Core.Types.TStore.Changed.html",
},{
id: "Core.Types.TStore.Dangling",
title: "Dangling",
href: "Core.Types.TStore.Dangling.html",
},{
id: "Core.Types.TStore.Find",
title: "Find",
href: "Core.Types.TStore.Find.html",
}],
}],
}],
},{
id: "Core.Types-Records",
title: "Records",
children: [{
id: "Core.Types.TPoint2D",
title: "TPoint2D",
href: "Core.Types.TPoint2D.html",
children: [{
id: "Core.Types.TPoint2D-Operators",
title: "Operators",
children: [{
id: "M:Core.Types.TPoint2D.&op_Addition",
title: "Add",
href: "Core.Types.TPoint2D.op-Add.html",
},{
id: "M:Core.Types.TPoint2D.&op_Explicit",
title: "Explicit",
href: "Core.Types.TPoint2D.op-Explicit.html",
},{
id: "M:Core.Types.TPoint2D.&op_Implicit",
title: "Implicit",
href: "Core.Types.TPoint2D.op-Implicit.html",
}],
},{
id: "Core.Types.TPoint2D-Fields",
title: "Fields",
children: [{
id: "Core.Types.TPoint2D.X",
title: "X",
href: "Core.Types.TPoint2D.X.html",
},{
id: "Core.Types.TPoint2D.Y",
title: "Y",
href: "Core.Types.TPoint2D.Y.html",
}],
}],
},{
id: "Core.Types.TVector2D",
title: "TVector2D",
href: "Core.Types.TVector2D.html",
}],
},{
id: "Core.Types-Interfaces",
title: "Interfaces",
children: [{
id: "Core.Types.ICountable",
title: "ICountable",
href: "Core.Types.ICountable.html",
children: [{
id: "Core.Types.ICountable-Methods",
title: "Methods",
children: [{
id: "Core.Types.ICountable.Count",
title: "Count",
href: "Core.Types.ICountable.Count.html",
}],
}],
}],
},{
id: "Core.Types-Enumerations",
title: "Enumerations",
children: [{
id: "Core.Types.TColorKind",
title: "TColorKind",
href: "Core.Types.TColorKind.html",
children: [{
id: "Core.Types.TColorKind.ckRed",
title: "ckRed",
href: "Core.Types.TColorKind.ckRed.html",
},{
id: "Core.Types.TColorKind.ckGreen",
title: "ckGreen",
href: "Core.Types.TColorKind.ckGreen.html",
},{
id: "Core.Types.TColorKind.ckBlue",
title: "ckBlue",
href: "Core.Types.TColorKind.ckBlue.html",
},{
id: "Core.Types.TColorKind.ckAlpha",
title: "ckAlpha",
href: "Core.Types.TColorKind.ckAlpha.html",
}],
}],
},{
id: "Core.Types-Delegates",
title: "Delegates",
children: [{
id: "Core.Types.TChangeEvent",
title: "TChangeEvent",
href: "Core.Types.TChangeEvent.html",
}],
},{
id: "Core.Types-Helpers",
title: "Helpers",
children: [{
id: "Core.Types.TColorKindHelper",
title: "TColorKindHelper",
href: "Core.Types.TColorKindHelper.html",
children: [{
id: "Core.Types.TColorKindHelper-Methods",
title: "Methods",
children: [{
id: "Core.Types.TColorKindHelper.Name",
title: "Name",
href: "Core.Types.TColorKindHelper.Name.html",
}],
}],
}],
},{
id: "Core.Types-Constants",
title: "Constants",
children: [{
id: "Core.Types.DefaultCapacity",
title: "DefaultCapacity",
href: "Core.Types.DefaultCapacity.html",
},{
id: "Core.Types.SIndexOutOfRange",
title: "SIndexOutOfRange",
href: "Core.Types.SIndexOutOfRange.html",
},{
id: "Core.Types.SListEmpty",
title: "SListEmpty",
href: "Core.Types.SListEmpty.html",
}],
},{
id: "Core.Types-Routines",
title: "Routines",
children: [{
id: "M:Core.Types.FormatPoint",
title: "FormatPoint",
href: "Core.Types.FormatPoint.html",
}],
}];