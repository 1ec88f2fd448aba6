window.Lumenar = window.Lumenar || {};
window.Lumenar.toc = window.Lumenar.toc || {};
window.Lumenar.toc["Core.Shapes"] = [{
id: "Core.Shapes",
title: "Core.Shapes",
href: "Core.Shapes.html",
},{
id: "Core.Shapes-Classes",
title: "Classes",
children: [{
id: "Core.Shapes.TCircle",
title: "TCircle",
href: "Core.Shapes.TCircle.html",
children: [{
id: "Core.Shapes.TCircle-Methods",
title: "Methods",
children: [{
id: "Core.Shapes.TCircle.Count",
title: "Count",
href: "Core.Shapes.TCircle.Count.html",
},{
id: "Core.Shapes.TCircle.DrawOutline",
title: "DrawOutline",
href: "Core.Shapes.TCircle.DrawOutline.html",
},{
id: "Core.Shapes.TCircle.Move",
title: "Move",
href: "Core.Shapes.TCircle.Move.html",
}],
},{
id: "Core.Shapes.TCircle-Fields",
title: "Fields",
children: [{
id: "Core.Shapes.TCircle.Radius",
title: "Radius",
href: "Core.Shapes.TCircle.Radius.html",
}],
}],
},{
id: "Core.Shapes.TDrawing",
title: "TDrawing",
href: "Core.Shapes.TDrawing.html",
children: [{
id: "Core.Shapes.TDrawing-Properties",
title: "Properties",
children: [{
id: "Core.Shapes.TDrawing.Shapes",
title: "Shapes",
href: "Core.Shapes.TDrawing.Shapes.html",
}],
},{
id: "Core.Shapes.TDrawing-Methods",
title: "Methods",
children: [{
id: "M:Core.Shapes.TDrawing.Add",
title: "Add",
href: "Core.Shapes.TDrawing.Add.html",
}],
}],
},{
id: "Core.Shapes.TShape",
title: "TShape",
href: "Core.Shapes.TShape.html",
children: [{
id: "Core.Shapes.TShape-Constructors",
title: "Constructors",
children: [{
id: "Core.Shapes.TShape.Create@",
title: "Create",
href: "Core.Shapes.TShape.cctor-Create.html",
},{
id: "Core.Shapes.TShape.Create",
title: "Create",
href: "Core.Shapes.TShape.Create.html",
},{
id: "Core.Shapes.TShape.Destroy@",
title: "Destroy",
href: "Core.Shapes.TShape.cdtor-Destroy.html",
}],
},{
id: "Core.Shapes.TShape-Properties",
title: "Properties",
children: [{
id: "Core.Shapes.TShape.OnMoved",
title: "OnMoved",
href: "Core.Shapes.TShape.OnMoved.html",
},{
id: "Core.Shapes.TShape.Origin",
title: "Origin",
href: "Core.Shapes.TShape.Origin.html",
}],
},{
id: "Core.Shapes.TShape-Methods",
title: "Methods",
children: [{
id: "Core.Shapes.TShape.DrawOutline",
title: "DrawOutline",
href: "Core.Shapes.TShape.DrawOutline.html",
},{
id: "M:Core.Shapes.TShape.Load",
title: "Load",
href: "Core.Shapes.TShape.Load.html",
},{
id: "Core.Shapes.TShape.Move",
title: "Move",
href: "Core.Shapes.TShape.Move.html",
}],
}],
}],
}];