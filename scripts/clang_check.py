#!/usr/bin/env python3
"""The tree's sources and the fuzz targets read by clang 14 (-fsyntax-only):
the fuzz build uses clang, the test build g++, so code that only g++ takes
would otherwise go unnoticed until someone fuzzes.

  scripts/clang_check.py BUILD_DIR [--jobs N] [--fuzz-only | --since REF]

BUILD_DIR is a configured build whose compile_commands.json lists the
library sources (the test build of scripts/test.sh, unity build or not);
their flags are reused, minus what only g++ or code generation needs. The sources of one
folder are read together as one unit (their headers once), each alone
when that unit fails. The fuzz targets,
which that build does not configure, are read with the repository root and
libxml2 as include folders. --fuzz-only reads the fuzz targets alone; --since REF the fuzz
targets and the library sources of the folders changed since the common
ancestor of REF and HEAD (what scripts/test.sh reads: the whole tree takes
minutes).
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
    # A unity build compiles generated files that include the sources: each
    # source they include is read with that file's flags.
    sources = []
    for e in entries:
        src = os.path.realpath(e["file"])
        if os.path.basename(os.path.dirname(src)) == "Unity" and src.endswith((".cxx", ".cpp")):
            with open(src) as f:
                for line in f:
                    if line.startswith('#include "') and line.rstrip().endswith('"'):
                        sources.append((e, os.path.realpath(line.strip()[len('#include "'):-1]), src))
        else:
            sources.append((e, src, src))
    commands = []
    for e, src, compiled in sources:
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
            if a.startswith(DROP_PREFIXES) or a == compiled or a.endswith(os.path.basename(compiled)):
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


# The standard and library headers most sources include, parsed once per set
# of flags into a precompiled header that every unit of that set reuses
# (most of the time of a syntax check goes to them). A header a source
# forgets to include is g++'s to find, in the test build.
PCH_HEADERS = ("algorithm", "array", "atomic", "charconv", "chrono", "cstddef", "cstdint", "cstdlib", "cstring",
               "filesystem", "functional", "map", "memory", "mutex", "optional", "span", "string", "string_view",
               "system_error", "thread", "unordered_map", "unordered_set", "utility", "variant", "vector",
               "fmt/format.h")


def pch_key(flags):
    """The flags a precompiled header must share with its users: all but the
    include folders and the warnings."""
    key = []
    skip = False
    for a in flags:
        if skip:
            skip = False
            continue
        if a in ("-I", "-isystem"):
            skip = True
            continue
        if a.startswith(("-I", "-isystem", "-W")):
            continue
        key.append(a)
    return tuple(key)


def build_pch(clang, key, scratch, index):
    header = os.path.join(scratch, "pch.h")
    pch = os.path.join(scratch, f"common{index}.pch")
    run = subprocess.run([clang, "-x", "c++-header", *key, "-isystem", "/usr/include/libxml2", header, "-o", pch],
                         capture_output=True, text=True)
    return pch if run.returncode == 0 else None


def check(clang, item, pch=None):
    rel, directory, flags, src = item
    extra = ["-include-pch", pch] if pch else []
    run = subprocess.run([clang, "-fsyntax-only", *extra, *flags, src], cwd=directory, capture_output=True, text=True)
    errors = [line for line in run.stderr.splitlines() if " error: " in line]
    return rel, run.returncode, errors[:3]


def check_module(clang, items, scratch, pchs):
    """The files of one folder read as one unit (their headers parsed once);
    when that fails (names two files both keep to themselves clash), each
    file alone decides."""
    if len(items) > 1:
        rel, directory, flags, _ = items[0]
        unit = os.path.join(scratch, rel.replace("/", "_") + ".unity.cpp")
        with open(unit, "w") as f:
            for _, _, _, src in items:
                f.write(f'#include "{src}"\n')
        if check(clang, (rel, directory, flags, unit), pchs.get(pch_key(flags)))[1] == 0:
            return [(i[0], 0, []) for i in items]
    return [check(clang, i, pchs.get(pch_key(i[2]))) for i in items]


def changed_folders(ref):
    """The folders with a file changed since the common ancestor of REF and
    HEAD, or uncommitted; an empty set when git cannot tell (no such REF)."""
    def git(*a):
        run = subprocess.run(["git", "-C", ROOT, *a], capture_output=True, text=True)
        return run.stdout.split() if run.returncode == 0 else None
    base = git("merge-base", ref, "HEAD")
    if not base:
        print(f"clang_check: no common ancestor with {ref}: the library sources are not read", file=sys.stderr)
        return set()
    names = (git("diff", "--name-only", base[0]) or []) + (git("ls-files", "--others", "--exclude-standard") or [])
    return {os.path.dirname(n) for n in names}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--fuzz-only", action="store_true")
    parser.add_argument("--since", metavar="REF")
    args = parser.parse_args()
    clang = clang_binary()
    if clang is None:
        print("clang_check: clang++-14 was not found: install the packages of scripts/packages.txt", file=sys.stderr)
        return 1
    # One group per fuzz target, one per folder of library sources.
    groups = [[i] for i in fuzz_commands()]
    if not args.fuzz_only:
        by_folder = {}
        folders = changed_folders(args.since) if args.since else None
        for item in library_commands(args.build_dir):
            if folders is not None and os.path.dirname(item[0]) not in folders:
                continue
            by_folder.setdefault((os.path.dirname(item[0]), tuple(item[2])), []).append(item)
        groups += list(by_folder.values())
    files = sum(len(g) for g in groups)
    start = time.monotonic()
    failed = []
    with tempfile.TemporaryDirectory(prefix="lumenar-clang-check") as scratch:
        with open(os.path.join(scratch, "pch.h"), "w") as f:
            f.writelines(f"#include <{h}>\n" for h in PCH_HEADERS)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            keys = sorted({pch_key(i[2]) for g in groups for i in g})
            built = pool.map(lambda k: build_pch(clang, k[1], scratch, k[0]), enumerate(keys))
            pchs = {k: p for k, p in zip(keys, built) if p}
            # The largest groups first, so that the pool ends together.
            groups.sort(key=len, reverse=True)
            for results in pool.map(lambda g: check_module(clang, g, scratch, pchs), groups):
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
