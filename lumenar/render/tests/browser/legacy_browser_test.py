#!/usr/bin/env python3
"""Drives Chromium through chromedriver over WebDriver against a Legacy site
served on 127.0.0.1: the frameset loads with no script error, the tree
fills, a click shows the topic in the content frame, a topic opened directly
moves into the frameset and selects its node, and "Look for:" on the Index
tab finds an entry. Keeps a screenshot.

usage: legacy_browser_test.py SITE_DIR SCREENSHOT_PATH
"""
import functools
import http.server
import os
import signal
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from site_browser_test import (CHROMEDRIVER, DEADLINE_SECONDS, Quiet, WebDriver,  # noqa: E402
                               _ready, free_port, wait_until)

NAV = "var w = document.getElementById('navigationFrame').contentWindow;"
CONTENT = "var c = document.getElementById('contentFrame');"


def main():
    site, shot = sys.argv[1], sys.argv[2]
    signal.alarm(DEADLINE_SECONDS)
    handler = functools.partial(Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    root = "http://127.0.0.1:%d/" % server.server_address[1]

    port = free_port()
    driver_proc = subprocess.Popen([CHROMEDRIVER, "--port=%d" % port, "--allowed-ips=127.0.0.1"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wd = WebDriver(port)
    failures = []

    def check(cond, message):
        if not cond:
            failures.append(message)
            print("FAIL:", message)

    titles = NAV + ("return w.document.body && w.document.body.classList.contains('toc-ready') ? "
                    "Array.from(w.document.querySelectorAll('#tab-toc .fancytree-title')).map(e => e.textContent) : null")
    content_url = CONTENT + "return c && c.contentWindow ? c.contentWindow.location.href : ''"
    active_key = NAV + ("var t = w.jQuery && w.jQuery.ui.fancytree.getTree('#tab-toc');"
                        "var n = t && t.getActiveNode(); return n ? n.key : null")
    try:
        wait_until("chromedriver", lambda: _ready(wd), 20)
        wd.start()

        # The frameset with its tree.
        wd.go(root + "index.html")
        top = wait_until("the tree", lambda: wd.js(titles), 20)
        check("CoreLib" in top and "DemoApp" in top, "the tree lists the packages: %r" % top)
        wait_until("the default topic", lambda: wd.js(content_url).endswith("/My-Docs.html"))

        # A click on a node shows its page in the content frame.
        wd.js(NAV + "var t = w.jQuery.ui.fancytree.getTree('#tab-toc');"
              "w.jQuery(t.getNodeByKey('CoreLib').span).find('.fancytree-title').click();")
        wait_until("the clicked topic", lambda: wd.js(content_url).endswith("/CoreLib.html"))

        # A topic opened on its own moves into the frameset and selects its node.
        wd.go(root + "Core.Shapes.TCircle.html")
        wait_until("the frameset", lambda: wd.url().endswith("/index.html?Core.Shapes.TCircle.html"))
        wait_until("the tree", lambda: wd.js(titles), 20)
        wait_until("the topic in the frame", lambda: wd.js(content_url).endswith("/Core.Shapes.TCircle.html"))
        key = wait_until("the selected node", lambda: wd.js(active_key), 10)
        check(key == "Core.Shapes.TCircle", "selected node: %r" % key)

        # Only a page of this site is taken from the address.
        wd.go(root + "index.html?//example.invalid/x.html")
        wait_until("the tree", lambda: wd.js(titles), 20)
        framed = wd.js(content_url)
        check(framed.startswith(root), "foreign page framed: %r" % framed)

        # "Look for:" on the Index tab.
        wd.js(NAV + "w.jQuery(\"a[href='#tab-index']\").click();")
        wait_until("the search box", lambda: wd.js(NAV + "return w.jQuery('#search').is(':visible')"))
        wd.js(NAV + "w.jQuery('#search-text').val('tcir').trigger('input');")
        hit = wait_until("an index entry", lambda: wd.js(NAV + "return w.jQuery('#index li.selected').text()"))
        check(hit.startswith("TCircle"), "Look for: tcir -> %r" % hit)
        wd.screenshot(shot)

        severe = [e for e in wd.logs() if e.get("level") == "SEVERE" and "favicon.ico" not in e.get("message", "")]
        check(not severe, "script errors: %r" % severe)
    finally:
        wd.quit()
        driver_proc.terminate()
        try:
            driver_proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
        server.shutdown()
    if failures:
        sys.exit(1)
    print("ok; screenshot in", shot)


if __name__ == "__main__":
    main()
