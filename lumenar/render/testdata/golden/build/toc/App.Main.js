window.Lumenar = window.Lumenar || {};
window.Lumenar.toc = window.Lumenar.toc || {};
window.Lumenar.toc["App.Main"] = [{
id: "App.Main",
title: "App.Main",
href: "App.Main.html",
},{
id: "App.Main-Classes",
title: "Classes",
children: [{
id: "App.Main.TDemo",
title: "TDemo",
href: "App.Main.TDemo.html",
children: [{
id: "App.Main.TDemo-Methods",
title: "Methods",
children: [{
id: "App.Main.TDemo.Build",
title: "Build",
href: "App.Main.TDemo.Build.html",
}],
}],
}],
},{
id: "App.Main-Routines",
title: "Routines",
children: [{
id: "App.Main.RunDemo",
title: "RunDemo",
href: "App.Main.RunDemo.html",
}],
}];