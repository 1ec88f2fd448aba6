#!/usr/bin/env python3
"""Drives Chromium through chromedriver over WebDriver against a Learn site
served on 127.0.0.1: no script errors, the tree shows packages and units,
the current page is marked, a click navigates, search finds a class, and the
tree's open state survives a reload. Keeps a screenshot.

usage: site_browser_test.py SITE_DIR SCREENSHOT_PATH
"""
import base64
import functools
import http.server
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

DEADLINE_SECONDS = 150
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
ELEMENT = "element-6066-11e4-a52e-4f735466cecc"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("%s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def start(self):
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:loggingPrefs": {"browser": "ALL"},
            "goog:chromeOptions": {"w3c": True, "binary": CHROMIUM, "args": [
                "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1280,900", "--no-first-run", "--disable-extensions"]}}}}
        self.session = self.call("POST", "/session", caps, timeout=60)["sessionId"]

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def url(self):
        return self.s("GET", "/url")

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        found = self.s("POST", "/elements", {"using": "css selector", "value": css})
        return [e.get(ELEMENT) or e.get("ELEMENT") or next(iter(e.values())) for e in found]

    def click(self, element):
        self.s("POST", "/element/%s/click" % element, {})

    def type(self, element, text):
        self.s("POST", "/element/%s/value" % element, {"text": text})

    def logs(self):
        return self.s("POST", "/se/log", {"type": "browser"}) or []

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.s("GET", "/screenshot")))

    def quit(self):
        if self.session:
            try:
                self.s("DELETE", "")
            except Exception:
                pass


def wait_until(what, predicate, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def main():
    site, shot = sys.argv[1], sys.argv[2]
    signal.alarm(DEADLINE_SECONDS)  # the test stops by itself whatever happens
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

    try:
        wait_until("chromedriver", lambda: _ready(wd), 20)
        wd.start()

        labels = "return Array.from(document.querySelectorAll('#toc .toc-label')).map(e => e.textContent)"
        # The start page lists the packages.
        wd.go(root + "index.html")
        top = wait_until("package tree", lambda: wd.js(labels))
        check("CoreLib" in top and "DemoApp" in top, "the start page's tree lists the packages: %r" % top)

        # A unit page lists its unit and members; the current page is marked.
        wd.go(root + "Core.Shapes.TShape.html")
        tree = wait_until("unit tree", lambda: wd.js(labels))
        check("Core.Shapes" in tree and "TShape" in tree and "TCircle" in tree, "unit tree: %r" % tree)
        current = wd.js("var c = document.querySelector('#toc li.is-current > .toc-row .toc-label');"
                        "return c ? [c.textContent, c.getAttribute('aria-current')] : null")
        check(current == ["TShape", "page"], "current page marked: %r" % current)

        # A click in the tree navigates.
        link = wd.find("#toc a.toc-label[href='Core.Shapes.TCircle.html']")
        check(len(link) == 1, "TCircle link in the tree")
        if link:
            wd.click(link[0])
            wait_until("navigation by the tree", lambda: wd.url().endswith("/Core.Shapes.TCircle.html"))

        # Search finds a class and leads to it.
        box = wd.find("form.search input")[0]
        wd.type(box, "TSha")
        hits = wait_until("search results", lambda: wd.js(
            "var l = document.querySelector('.search-results');"
            "return l && !l.hidden ? Array.from(l.querySelectorAll('a')).map(a => a.textContent) : null"))
        check("TShape" in hits, "search for TSha: %r" % hits)
        first = wd.find(".search-results a")
        if first:
            wd.click(first[0])
            wait_until("navigation by search", lambda: wd.url().endswith("/Core.Shapes.TShape.html"))

        # The open state of the tree survives a reload.
        wd.go(root + "Core.Shapes.html")
        wait_until("tree", lambda: wd.js(labels))
        group = "#toc li[data-toc-id^='Core.Shapes|Core.Shapes-Classes']"
        was_open = wd.js("return document.querySelector(arguments[0]).classList.contains('is-open')", group)
        wd.click(wd.find(group + " > .toc-row .toc-toggle")[0])
        wd.s("POST", "/refresh", {})
        wait_until("tree after reload", lambda: wd.js(labels))
        now_open = wd.js("return document.querySelector(arguments[0]).classList.contains('is-open')", group)
        check(was_open is False and now_open is True, "tree state after reload: %r -> %r" % (was_open, now_open))

        wd.go(root + "Core.Shapes.TShape.html")
        wait_until("tree", lambda: wd.js(labels))
        # Code blocks are highlighted by the theme's script.
        marked = wait_until("highlighted code", lambda: wd.js(
            "return document.querySelectorAll('pre code .hljs-keyword').length"), 5)
        check(marked > 0, "code highlighting")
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


def _ready(wd):
    try:
        return wd.call("GET", "/status", timeout=2).get("ready")
    except Exception:
        return False


if __name__ == "__main__":
    main()
