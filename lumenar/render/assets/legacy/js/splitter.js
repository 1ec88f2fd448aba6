/* A vertical splitter: $("#main").splitter({sizeLeft: 300}) lays the
 * element's first two children side by side with a draggable bar between
 * them; trigger "resize" on the element to lay it out again. */
(function ($) {
  "use strict";
  $.fn.splitter = function (options) {
    var settings = $.extend({ sizeLeft: 200, minLeft: 200, minRight: 300, barClass: "vsplitbar" }, options);
    return this.each(function () {
      var root = $(this).css({ position: "relative" });
      var panes = root.children().slice(0, 2).css({ position: "absolute", top: 0, bottom: 0 });
      var left = panes.eq(0), right = panes.eq(1);
      var bar = $('<div class="' + settings.barClass + '" unselectable="on"></div>')
        .css({ position: "absolute", top: 0, bottom: 0, cursor: "e-resize" }).insertAfter(left);
      var leftWidth = settings.sizeLeft;

      function layout() {
        var total = root.width();
        var barWidth = bar.outerWidth() || 1;
        var width = Math.max(settings.minLeft, Math.min(leftWidth, total - settings.minRight - barWidth));
        if (!(width > 0)) width = settings.minLeft;
        left.css({ left: 0, width: width });
        bar.css({ left: width });
        right.css({ left: width + barWidth, right: 0, width: "auto" });
      }

      bar.on("mousedown", function (e) {
        e.preventDefault();
        var startX = e.pageX, startWidth = left.width();
        root.addClass("dragging");
        $("#cover").show();
        $(document).on("mousemove.splitter", function (m) {
          leftWidth = startWidth + (m.pageX - startX);
          layout();
        }).on("mouseup.splitter", function () {
          $(document).off(".splitter");
          $("#cover").hide();
          root.removeClass("dragging");
        });
      });
      root.on("resize", function (e) {
        if (e.target === root[0]) layout();
        return false;
      });
      root.data("splitter", { layout: layout, dragging: function () { return root.hasClass("dragging"); } });
      layout();
    });
  };
})(jQuery);
