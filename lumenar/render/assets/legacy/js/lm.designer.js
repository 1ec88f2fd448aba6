/* The editor's design mode: editable sections report their changes to the
 * host through window.external. */
(function () {
  "use strict";
  function notify() {
    try {
      if (window.external && window.external.SetModified) window.external.SetModified(true);
    } catch (e) { /* no host */ }
  }
  function init() {
    var areas = document.querySelectorAll('[contenteditable="true"]');
    for (var i = 0; i < areas.length; i++) {
      areas[i].addEventListener("input", notify);
      if (!areas[i].textContent.replace(/\s+/g, "")) areas[i].classList.add("designer-placeholder");
      areas[i].addEventListener("focus", function () { this.classList.remove("designer-placeholder"); });
    }
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", init);
  else init();
})();
