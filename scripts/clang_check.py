#!/usr/bin/env python3
"""The tree's sources and the fuzz targets read by clang 14 (-fsyntax-only):
the fuzz build uses clang, the test build g++, so code that only g++ takes
would otherwise go unnoticed until someone fuzzes.

  scripts/clang_check.py BUILD_DIR [--jobs N] [--fuzz-only]

BUILD_DIR is a configured build whose compile_commands.json lists the
library sources (the test build of scripts/test.sh); their flags are
reused, minus what only g++ or code generation needs. The sources of one
folder are read together as one unit (their headers once), each alone
when that unit fails. The fuzz targets,
which that build does not configure, are read with the repository root and
libxml2 as include folders. --fuzz-only reads the fuzz targets alone.
Prints the files clang refuses with its first errors; status 1 when any.
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# g++-only options and the ones that make no sense without code generation.
DROP_PREFIXES = ("-fsanitize", "-fno-sanitize", "-Wno-subobject-linkage", "-fpch-preprocess", "-Winvalid-pch",
                 "-fdiagnostics-color", "-MD", "-MF", "-MT", "-o", "-c", "-Wno-tsan", "-Werror")


def clang_binary():
    for name in ("clang++-14", "clang++"):
        if shutil.which(name):
            return name
    return None


def library_commands(build_dir):
    path = os.path.join(build_dir, "compile_commands.json")
    with open(path) as f:
        entries = json.load(f)
    commands = []
    for e in entries:
        src = os.path.realpath(e["file"])
        rel = os.path.relpath(src, ROOT)
        if rel.startswith("..") or "/tests/" in "/" + rel or rel.startswith(("bench/", "build/")) or "testprog/" in rel:
            continue
        if not src.endswith(".cpp"):
            continue
        args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        kept = []
        skip = False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-MF", "-MT", "-include"):
                skip = True
                continue
            if a.startswith(DROP_PREFIXES) or a == src or a.endswith(os.path.basename(src)):
                continue
            kept.append(a)
        commands.append((rel, e["directory"], kept, src))
    return commands


def fuzz_commands():
    base = ["-std=c++20", "-I" + ROOT, "-isystem", "/usr/include/libxml2", "-Wall", "-Wextra",
            "-Wno-missing-field-initializers"]
    fuzz_dir = os.path.join(ROOT, "fuzz")
    return [(os.path.join("fuzz", n), ROOT, list(base), os.path.join(fuzz_dir, n))
            for n in sorted(os.listdir(fuzz_dir)) if n.endswith(".cpp")]


def check(clang, item):
    rel, directory, flags, src = item
    run = subprocess.run([clang, "-fsyntax-only", *flags, src], cwd=directory, capture_output=True, text=True)
    errors = [line for line in run.stderr.splitlines() if " error: " in line]
    return rel, run.returncode, errors[:3]


def check_module(clang, items, scratch):
    """The files of one folder read as one unit (their headers parsed once);
    when that fails (names two files both keep to themselves clash), each
    file alone decides."""
    if len(items) > 1:
        rel, directory, flags, _ = items[0]
        unit = os.path.join(scratch, rel.replace("/", "_") + ".unity.cpp")
        with open(unit, "w") as f:
            for _, _, _, src in items:
                f.write(f'#include "{src}"\n')
        if check(clang, (rel, directory, flags, unit))[1] == 0:
            return [(i[0], 0, []) for i in items]
    return [check(clang, i) for i in items]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--fuzz-only", action="store_true")
    args = parser.parse_args()
    clang = clang_binary()
    if clang is None:
        print("clang_check: clang++-14 was not found: install the packages of scripts/packages.txt", file=sys.stderr)
        return 1
    # One group per fuzz target, one per folder of library sources.
    groups = [[i] for i in fuzz_commands()]
    if not args.fuzz_only:
        by_folder = {}
        for item in library_commands(args.build_dir):
            by_folder.setdefault((os.path.dirname(item[0]), tuple(item[2])), []).append(item)
        groups += list(by_folder.values())
    files = sum(len(g) for g in groups)
    start = time.monotonic()
    failed = []
    with tempfile.TemporaryDirectory(prefix="lumenar-clang-check") as scratch:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            # The largest groups first, so that the pool ends together.
            groups.sort(key=len, reverse=True)
            for results in pool.map(lambda g: check_module(clang, g, scratch), groups):
                for rel, code, errors in results:
                    if code != 0:
                        failed.append(rel)
                        print(f"clang_check: {rel}", file=sys.stderr)
                        for e in errors:
                            print(f"    {e}", file=sys.stderr)
    print(f"clang_check: {files} files read by {clang} in {time.monotonic() - start:.0f} s, "
          f"{len(failed)} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
