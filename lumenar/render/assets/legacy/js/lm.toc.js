/* The navigation page: selecting a topic's node by its key, and the Index
 * tab built from the same data, with its "Look for:" box. */
(function ($) {
  "use strict";

  function tree() {
    try {
      return $.ui.fancytree.getTree("#tab-toc");
    } catch (e) {
      return null;  // not built yet
    }
  }

  // Activates the node with `key`, opening its parents, and scrolls to it
  // without opening the page again.
  window.selectTocItem = function (key) {
    var t = tree();
    if (!t) return false;
    var node = t.getNodeByKey(String(key));
    if (!node) return false;
    node.makeVisible({ scrollIntoView: true });
    node.setActive(true, { noEvents: true });
    return true;
  };

  // Selects the node of the page the content frame shows, if any.
  function selectShownPage() {
    var page;
    try {
      var frame = window.parent && window.parent.frames["contentFrame"];
      page = frame && frame.location.pathname.split("/").pop();
    } catch (e) {
      return false;  // another site's page
    }
    var t = tree();
    if (!page || !t) return false;
    var node = t.findFirst(function (n) { return n.data.href === page; });
    return node ? window.selectTocItem(node.key) : false;
  }

  function indexEntries(nodes, out) {
    // Depth first without recursion.
    var stack = [{ list: nodes || [], at: 0 }];
    while (stack.length) {
      var top = stack[stack.length - 1];
      if (top.at >= top.list.length) { stack.pop(); continue; }
      var n = top.list[top.at++];
      if (n.href && n.href !== "#") out.push({ title: n.title, href: n.href, key: n.key });
      if (n.children) stack.push({ list: n.children, at: 0 });
    }
    out.sort(function (a, b) {
      var x = a.title.toLowerCase(), y = b.title.toLowerCase();
      return x < y ? -1 : x > y ? 1 : 0;
    });
    return out;
  }

  function decode(text) {
    return $("<textarea/>").html(text).val();
  }

  window.Lumenar = window.Lumenar || {};
  window.Lumenar.selectShownPage = selectShownPage;
  window.Lumenar.buildIndex = function (data) {
    var list = $("#index").empty();
    var entries = indexEntries(data, []);
    $.each(entries, function (i, e) {
      $("<li/>").text(decode(e.title)).attr("data-href", e.href).attr("data-key", e.key).appendTo(list);
    });
    list.on("click", "li", function () {
      list.children(".selected").removeClass("selected");
      $(this).addClass("selected");
      var frame = window.parent && window.parent.frames["contentFrame"];
      if (frame) frame.location.href = $(this).attr("data-href");
    });
    $("#search-text").on("textchange input keyup", function () {
      var text = $(this).val().toLowerCase();
      if (!text) return;
      list.children(".selected").removeClass("selected");
      var hit = list.children().filter(function () {
        return $(this).text().toLowerCase().indexOf(text) === 0;
      }).first();
      if (hit.length) {
        hit.addClass("selected");
        var panel = $("#tab-index");
        panel.scrollTop(panel.scrollTop() + hit.position().top - 4);
      }
    });
  };
})(jQuery);
