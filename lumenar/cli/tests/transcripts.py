#!/usr/bin/env python3
"""Console transcripts of `lumenar build` and `check` in a real terminal.

Runs the program (the real entry over the scripted generator,
LUMENAR_FAKE_SCRIPT) inside tmux at a given width, with and without colours,
captures the screen and compares it with testdata/transcripts/<case>.txt
after masking times and the scratch folder. LUMENAR_UPDATE_GOLDEN=1 rewrites
the golden files.

usage: transcripts.py <program> <testdata folder>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PROGRAM, TESTDATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
GOLDEN = os.path.join(TESTDATA, "transcripts")
UPDATE = os.environ.get("LUMENAR_UPDATE_GOLDEN") == "1"
SOCKET = None  # one tmux server per case

ANALYSIS = """analyzing 1
parsing Shapes {root}/proj/Src/Shapes.dpr
"""
BUILD = ANALYSIS + """analyzed 1 2 12
preparing 3 html
compiling-html
topic TShape|{root}/proj/out/html/T_ShapeUnit_TShape.html
topic TCircle|{root}/proj/out/html/T_ShapeUnit_TCircle.html
topic TCircle.Area|{root}/proj/out/html/M_ShapeUnit_TCircle_Area.html
html-created {root}/proj/out/html/index.html 3 2400
finished Building|Shapes|2400
result html={root}/proj/out/html/index.html
"""
BAD_COMMENTS = ANALYSIS + r"""warning Bad XML documentation comment\n--> ShapeUnit.pas:10:5: Unknown tag 'retruns'
warning Bad XML documentation comment\n--> ShapeUnit.pas:21:5: Parameter 'Radius' has no matching param tag
warning-cref Bad XML documentation comment\n--> ShapeUnit.pas:24:5: Unresolved cref 'TSquare'
analyzed 1 2 8
"""
CLEAN = ANALYSIS + "analyzed 1 2 8\n"
ONLY_CREF = ANALYSIS + r"""warning-cref Bad XML documentation comment\n--> ShapeUnit.pas:24:5: Unresolved cref 'TSquare'
analyzed 1 2 8
"""
MIXED = ANALYSIS + r"""warning Bad XML documentation comment\n--> ShapeUnit.pas:10:5: Unknown tag 'retruns'
error Failed to render page 'TCircle' to html.
""" + BUILD.split("\n", 2)[2]
MID_BAR = ANALYSIS + """analyzed 1 2 12
preparing 4 html
compiling-html
topic TShape|t1
topic TCircle.Create|t2
wait-file {root}/go
topic TCircle.Area|t3
topic TCircle.Radius|t4
html-created {root}/proj/out/html/index.html 4 2400
finished Building|Shapes|2400
"""
LONG = ANALYSIS + "wait-cancel\n"

# name, width, colours (or the variable that turns them off), arguments,
# script, how it runs[, the golden file when another case's]
CASES = [
    ("build-120-color", 120, True, "build", BUILD, "plain"),
    ("build-80-nocolor", 80, False, "build", BUILD, "plain"),
    ("build-bar-120", 120, True, "build", MID_BAR, "mid"),
    ("build-bar-80", 80, False, "build", MID_BAR, "mid"),
    ("dry-run-120-color", 120, True, "build --dry-run", BUILD, "plain"),
    ("dry-run-80-nocolor", 80, False, "build --dry-run", BUILD, "plain"),
    ("check-errors-120-color", 120, True, "check", BAD_COMMENTS, "plain"),
    ("check-errors-80-nocolor", 80, False, "check", BAD_COMMENTS, "plain"),
    ("check-errors-80-dumb", 80, "TERM=dumb", "check", BAD_COMMENTS, "plain", "check-errors-80-nocolor"),
    ("check-clean-120-color", 120, True, "check", CLEAN, "plain"),
    ("check-allow-80-nocolor", 80, False, "check --allow cref_unresolved", ONLY_CREF, "plain"),
    ("check-quiet-120-color", 120, True, "check -q", BAD_COMMENTS, "plain"),
    ("build-quiet-80-nocolor", 80, False, "build -q", MIXED, "plain"),
    ("check-verbose-120-nocolor", 120, False, "check -v", BAD_COMMENTS, "unordered"),
    ("build-stderr-file-120-color", 120, True, "build", MIXED, "redirect"),
    ("check-ctrlc-keys-120-color", 120, True, "check", LONG, "ctrl-c"),
    ("build-kill-int-80-nocolor", 80, False, "build", LONG, "kill-int"),
]


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", SOCKET, "-f", "/dev/null", *args], check=check,
                          capture_output=True, text=True)


def screen():
    return tmux("capture-pane", "-p", "-e", "-J", "-t", "t").stdout


def wait_for(text, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        s = screen()
        if text in s:
            return s
        time.sleep(0.05)
    raise TimeoutError(f"`{text}` never appeared:\n{screen()}")


def program_pid():
    shell = tmux("display-message", "-p", "-t", "t", "#{pane_pid}").stdout.strip()
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            with open(f"/proc/{shell}/task/{shell}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
        except OSError:
            pass
        time.sleep(0.02)
    raise TimeoutError("the program never started")


def mask(text, root, unordered=False):
    # The terminal's echo of Ctrl-C lands wherever the cursor was.
    text = text.replace("\x1b[39m^C", "").replace("^C", "")
    text = text.replace(root, "<root>")
    text = re.sub(r"\d\d:\d\d:\d\d", "HH:MM:SS", text)
    text = re.sub(r"in \d+ (ms|seconds?|minutes?)", "in <time>", text)
    # tmux resets the colour at the start of a line or not, depending on what
    # the echo left there.
    lines = [re.sub(r"^\x1b\[39m", "", line.rstrip()) for line in text.split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    if unordered:
        # Log records come from the worker, reporter lines from the main
        # thread: their interleaving is not fixed.
        lines.sort()
    return "\n".join(lines) + "\n"


def run_case(name, width, colors, args, script, mode, golden=None):
    global SOCKET
    SOCKET = f"lumenar-transcripts-{os.getpid()}-{name}"
    root = tempfile.mkdtemp(prefix="lumenar-tx-", dir="/tmp")
    try:
        shutil.copytree(os.path.join(TESTDATA, "docs"), os.path.join(root, "proj"))
        with open(os.path.join(root, "script"), "w") as f:
            f.write(script.replace("{root}", root))
        env = f"LUMENAR_FAKE_SCRIPT={root}/script LUMENAR_JOBS=2"
        if isinstance(colors, str):
            env += " " + colors
        elif not colors:
            env += " NO_COLOR=1"
        command = f"{PROGRAM} {args}"
        if mode == "redirect":
            command += f" 2> {root}/err.txt; s=$?; cat {root}/err.txt; (exit $s)"
        shell = (f"cd {root}/proj && unset NO_COLOR LUMENAR_LOG_FILE LUMENAR_LOG_LEVEL; "
                 f"export {env}; {command}; echo \"[exit $?]\"; sleep 120")
        tmux("new-session", "-d", "-s", "t", "-x", str(width), "-y", "40", "bash", "-c", shell)
        shots = {}
        if mode == "mid":
            wait_for("Compiling")
            time.sleep(0.3)  # the bar's next redraw shows the last topic
            shots["-mid"] = screen()
            open(os.path.join(root, "go"), "w").close()
        elif mode == "ctrl-c":
            wait_for("Parsing")
            tmux("send-keys", "-t", "t", "C-c")
        elif mode == "kill-int":
            wait_for("Parsing")
            os.kill(program_pid(), 2)
        shots[""] = wait_for("[exit ")
        failures = []
        for suffix, shot in shots.items():
            got = mask(shot, root, mode == "unordered")
            path = os.path.join(GOLDEN, f"{golden or name}{suffix}.txt")
            if UPDATE and not golden:
                with open(path, "w") as f:
                    f.write(got)
                continue
            try:
                with open(path) as f:
                    want = f.read()
            except FileNotFoundError:
                want = None
            if got != want:
                failures.append(f"{name}{suffix}: transcript differs\n--- want\n{want}--- got\n{got}")
        return failures
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(root, ignore_errors=True)


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 1
    failures = []
    for case in CASES:
        failures += run_case(*case)
    for f in failures:
        print(f)
    print(f"{len(CASES)} cases, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
