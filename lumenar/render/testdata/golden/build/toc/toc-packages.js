window.Lumenar = window.Lumenar || {};
window.Lumenar.toc = window.Lumenar.toc || {};
window.Lumenar.toc["toc-packages"] = [{
id: "index",
title: "Core & Demo",
href: "index.html",
},{
id: "CoreLib",
title: "CoreLib",
href: "CoreLib.html",
},{
id: "DemoApp",
title: "DemoApp",
href: "DemoApp.html",
}];