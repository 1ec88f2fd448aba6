/* Learn theme script: the contents tree, the site search and code
   highlighting. Reads the page's meta elements "toc-key", "uid" and
   "search-index"; the tree comes from window.Lumenar.toc[toc-key], the
   search entries from window.Lumenar.searchIndex.items. */
(function () {
  "use strict";

  var STATE_KEY = "lumenar-toc-state";

  function meta(name) {
    var el = document.querySelector('meta[name="' + name + '"]');
    return el ? el.getAttribute("content") || "" : "";
  }

  function currentFile() {
    var path = window.location.pathname;
    var file = path.substring(path.lastIndexOf("/") + 1);
    try { return decodeURIComponent(file); } catch (e) { return file; }
  }

  function hrefFile(href) {
    var file = href.split("#")[0];
    return file.substring(file.lastIndexOf("/") + 1);
  }

  function loadState() {
    try {
      var raw = window.sessionStorage.getItem(STATE_KEY);
      var parsed = raw ? JSON.parse(raw) : null;
      return parsed && typeof parsed === "object" ? parsed : {};
    } catch (e) {
      return {};
    }
  }

  function saveState(state) {
    try { window.sessionStorage.setItem(STATE_KEY, JSON.stringify(state)); } catch (e) { /* storage off */ }
  }

  // The tree is built with an explicit stack, so a deep tree cannot
  // exhaust the call stack.
  function buildTree(container, items, tocKey, uid, file) {
    var state = loadState();
    var root = document.createElement("ul");
    root.setAttribute("role", "tree");
    var current = null;
    var stack = [{ items: items || [], list: root, path: [] }];
    while (stack.length) {
      var frame = stack.pop();
      for (var i = 0; i < frame.items.length; i++) {
        var item = frame.items[i] || {};
        var li = document.createElement("li");
        var stateId = tocKey + "|" + (item.id || "") + "|" + i;
        li.setAttribute("data-toc-id", stateId);
        li.setAttribute("role", "treeitem");
        var row = document.createElement("div");
        row.className = "toc-row";
        var children = item.children && item.children.length ? item.children : null;
        if (children) {
          var toggle = document.createElement("button");
          toggle.type = "button";
          toggle.className = "toc-toggle";
          toggle.setAttribute("aria-label", "Expand " + (item.title || ""));
          row.appendChild(toggle);
          if (state[stateId]) li.classList.add("is-open");
        } else {
          var spacer = document.createElement("span");
          spacer.className = "toc-spacer";
          row.appendChild(spacer);
        }
        var label;
        if (item.href) {
          label = document.createElement("a");
          label.href = item.href;
        } else {
          label = document.createElement("span");
        }
        label.className = "toc-label";
        label.textContent = item.title || "";
        row.appendChild(label);
        li.appendChild(row);
        frame.list.appendChild(li);
        var isCurrent = !current && ((uid && item.id === uid) || (item.href && hrefFile(item.href) === file && item.href.indexOf("#") < 0));
        if (isCurrent) current = li;
        if (children) {
          var sub = document.createElement("ul");
          sub.setAttribute("role", "group");
          li.appendChild(sub);
          stack.push({ items: children, list: sub });
        }
      }
    }
    container.appendChild(root);

    if (current) {
      current.classList.add("is-current");
      var link = current.querySelector(".toc-label");
      if (link) link.setAttribute("aria-current", "page");
      for (var p = current.parentElement; p && p !== container; p = p.parentElement) {
        if (p.tagName === "LI") p.classList.add("is-open");
      }
      if (current.scrollIntoView) current.scrollIntoView({ block: "nearest" });
    }

    container.addEventListener("click", function (ev) {
      var btn = ev.target.closest ? ev.target.closest(".toc-toggle") : null;
      if (!btn) return;
      var li = btn.closest("li");
      var open = li.classList.toggle("is-open");
      var st = loadState();
      if (open) st[li.getAttribute("data-toc-id")] = 1; else delete st[li.getAttribute("data-toc-id")];
      saveState(st);
    });
  }

  function initToc() {
    var nav = document.getElementById("toc");
    if (!nav) return;
    var key = meta("toc-key");
    var tocs = (window.Lumenar && window.Lumenar.toc) || {};
    var items = key && Object.prototype.hasOwnProperty.call(tocs, key) ? tocs[key] : null;
    if (!items) return;
    buildTree(nav, items, key, meta("uid"), currentFile());
  }

  var searchLoad = null;
  function searchItems() {
    if (searchLoad) return searchLoad;
    searchLoad = new Promise(function (resolve) {
      var done = function () {
        var idx = window.Lumenar && window.Lumenar.searchIndex;
        resolve(idx && idx.items ? idx.items : []);
      };
      if (window.Lumenar && window.Lumenar.searchIndex) { done(); return; }
      var src = meta("search-index");
      if (!src) { resolve([]); return; }
      var script = document.createElement("script");
      script.src = src;
      script.onload = done;
      script.onerror = function () { resolve([]); };
      document.head.appendChild(script);
    });
    return searchLoad;
  }

  function rank(title, q) {
    var t = title.toLowerCase();
    if (t === q) return 0;
    if (t.indexOf(q) === 0) return 1;
    var dot = t.lastIndexOf(".", t.indexOf(q));
    if (t.indexOf(q) === dot + 1) return 2;
    return 3;
  }

  function initSearch() {
    var form = document.querySelector("form.search");
    if (!form) return;
    var input = form.querySelector("input");
    var list = document.createElement("ul");
    list.className = "search-results";
    list.hidden = true;
    list.setAttribute("role", "listbox");
    form.appendChild(list);
    var seq = 0;

    function show(query) {
      var q = query.trim().toLowerCase();
      var mine = ++seq;
      if (!q) { list.hidden = true; list.textContent = ""; return; }
      searchItems().then(function (items) {
        if (mine !== seq) return;
        var hits = [];
        for (var i = 0; i < items.length; i++) {
          var it = items[i];
          if (it && typeof it.title === "string" && it.title.toLowerCase().indexOf(q) >= 0) hits.push(it);
        }
        hits.sort(function (a, b) { return rank(a.title, q) - rank(b.title, q) || a.title.length - b.title.length; });
        list.textContent = "";
        var max = Math.min(hits.length, 50);
        for (var j = 0; j < max; j++) {
          var li = document.createElement("li");
          var a = document.createElement("a");
          a.href = hits[j].url;
          a.textContent = hits[j].title;
          li.appendChild(a);
          list.appendChild(li);
        }
        if (!max) {
          var none = document.createElement("li");
          none.className = "no-results";
          none.textContent = "No results";
          list.appendChild(none);
        }
        list.hidden = false;
      });
    }

    input.addEventListener("input", function () { show(input.value); });
    input.addEventListener("focus", function () { searchItems(); if (input.value) show(input.value); });
    form.addEventListener("submit", function (ev) {
      ev.preventDefault();
      var first = list.querySelector("a");
      if (first) window.location.href = first.href;
    });
    document.addEventListener("click", function (ev) {
      if (!form.contains(ev.target)) list.hidden = true;
    });
    document.addEventListener("keydown", function (ev) {
      if (ev.key === "Escape") list.hidden = true;
    });
  }

  function initHighlight() {
    var hl = window.hljs;
    // highlightBlock is the older name of highlightElement.
    var highlight = hl && (hl.highlightElement || hl.highlightBlock);
    if (!highlight) return;
    var blocks = document.querySelectorAll("pre code");
    for (var i = 0; i < blocks.length; i++) {
      var cls = blocks[i].className || "";
      var m = /(?:^|\s)lang(?:uage)?-([\w+-]+)/.exec(cls);
      if (m && !hl.getLanguage(m[1])) continue;
      try { highlight.call(hl, blocks[i]); } catch (e) { /* leave the block plain */ }
    }
  }

  function start() {
    initToc();
    initSearch();
    initHighlight();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
