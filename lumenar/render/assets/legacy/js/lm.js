/* Topic pages: collapsible sections and member filters kept in cookies. */
(function () {
  "use strict";
  function cookie(name, value) {
    if (value === undefined) {
      var m = document.cookie.match(new RegExp("(?:^|; )" + name + "=([^;]*)"));
      return m ? decodeURIComponent(m[1]) : null;
    }
    document.cookie = name + "=" + encodeURIComponent(value) + "; path=/; max-age=31536000";
    return value;
  }

  function toggleSection(section) {
    var cls = " " + section.className + " ";
    section.className = cls.indexOf(" collapsed ") >= 0
      ? cls.replace(" collapsed ", " ").replace(/^\s+|\s+$/g, "")
      : (section.className + " collapsed");
  }

  function applyFilter(name, show) {
    var body = document.body;
    var cls = "hide-" + name;
    body.className = body.className.replace(new RegExp("\\s*\\b" + cls + "\\b", "g"), "");
    if (!show) body.className += " " + cls;
  }

  function init() {
    var icons = document.getElementsByClassName ? document.getElementsByClassName("collapsibleAreaIcon") : [];
    for (var i = 0; i < icons.length; i++) {
      icons[i].onclick = function () { toggleSection(this.parentNode.parentNode); };
    }
    var filters = ["inherited", "protected"];
    for (var j = 0; j < filters.length; j++) {
      var name = filters[j];
      var show = cookie("lm_show_" + name) !== "0";
      applyFilter(name, show);
      var box = document.getElementById("filter-" + name);
      if (box) {
        box.checked = show;
        box.onclick = (function (n) {
          return function () { cookie("lm_show_" + n, this.checked ? "1" : "0"); applyFilter(n, this.checked); };
        })(name);
      }
    }
    if (window.hljs && window.hljs.highlightElement) {
      var blocks = document.querySelectorAll("pre code, .code");
      for (var k = 0; k < blocks.length; k++) window.hljs.highlightElement(blocks[k]);
    }
  }

  window.Lumenar = window.Lumenar || {};
  window.Lumenar.toggleSection = toggleSection;
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
  else init();
})();
