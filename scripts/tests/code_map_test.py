#!/usr/bin/env python3
"""Holds docs/ARCHITECTURE.md to the tree.

- Every folder that declares a module (lumenar_module in its CMakeLists.txt)
  has a section "## <folder>"; every section names an existing folder.
- Every file named in backticks exists, relative to its section's folder or
  to the repository root.
- The sections that say "Tests also run under ThreadSanitizer" are those of
  the folders scripts/test.sh runs again under ThreadSanitizer.
- A module's "- Uses:" line names every folder of its DEPS, and nothing
  outside its DEPS and TEST_DEPS ("support (error, core)" names
  support/error and support/core).

Usage: code_map_test.py [ROOT] [MAP]  (defaults: this checkout, its map)
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
MAP = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "docs", "ARCHITECTURE.md")
SKIP_DIRS = {".git", "build", "node_modules"}
# A backticked token that names a file: a path of plain characters with an
# extension of the tree's files.
FILE_TOKEN = re.compile(r"^[A-Za-z0-9_+./-]*[A-Za-z0-9_+-]\.(h|cpp|cmake|txt|sh|py|js|json|lua|md|xsl|html|jinja|hbs|css|xml|dict|supp|svg)$")


def target_name(folder):
    return folder.replace("/", "_").replace("-", "_")


def module_folders():
    """folder -> (deps, test_deps) for every folder that calls lumenar_module."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        if "CMakeLists.txt" not in filenames:
            continue
        with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
            text = "\n".join(line.split("#", 1)[0] for line in f)
        call = re.search(r"\blumenar_module\s*\(([^)]*)\)", text)
        if not call:
            continue
        groups = {"DEPS": [], "TEST_DEPS": []}
        current = None
        for word in call.group(1).split():
            if word in ("DEPS", "LIBS", "TEST_DEPS", "TEST_LIBS", "TEST_ENV", "WHOLE_CORPUS"):
                current = word
            elif current in groups:
                inner = re.match(r"^\$<TARGET_NAME_IF_EXISTS:([^>]+)>$", word)
                groups[current].append(inner.group(1) if inner else word)
        found[os.path.relpath(dirpath, ROOT)] = (groups["DEPS"], groups["TEST_DEPS"])
    return found


def sections(text):
    """[(heading, line number, body lines)] for every "## " heading; the text
    before the first one is the section "" (relative to the root)."""
    out = [("", 0, [])]
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            out.append((line[3:].strip(), number, []))
        else:
            out[-1][2].append(line)
    return out


def uses_text(body):
    """The text of the "- Uses:" bullet with its indented continuation lines."""
    for index, line in enumerate(body):
        if line.startswith("- Uses:"):
            taken = [line[len("- Uses:"):]]
            for more in body[index + 1:]:
                if not more.startswith("  "):
                    break
                taken.append(more)
            return expand_groups(" ".join(taken))
    return None


def expand_groups(text):
    """"support (error, core)" read as "support/error, support/core"."""
    group = re.compile(r"\b(korvex|lumenar|extension|platform|support)\s*\(([^()]*)\)")
    while True:
        expanded = group.sub(lambda m: ", ".join(f"{m.group(1)}/{part.strip()}" for part in m.group(2).split(",")), text)
        if expanded == text:
            return text
        text = expanded


def main():
    with open(MAP, encoding="utf-8") as f:
        text = f.read()
    modules = module_folders()
    by_target = {target_name(folder): folder for folder in modules}
    faults = []
    named = {}
    for heading, line, body in sections(text):
        if heading in ("", "Orientation"):
            folder = ""
        elif not os.path.isdir(os.path.join(ROOT, heading)):
            faults.append(f"line {line}: section `{heading}` names no folder")
            continue
        else:
            folder = heading
            named[heading] = line
        for offset, body_line in enumerate(body, 1):
            for token in re.findall(r"`([^`]+)`", body_line):
                if not FILE_TOKEN.match(token):
                    continue
                candidates = [os.path.join(ROOT, folder, token), os.path.join(ROOT, token)]
                if not any(os.path.isfile(c) for c in candidates):
                    tried = f"neither {folder}/{token} nor {token}" if folder else token
                    faults.append(f"line {line + offset}: `{token}` is no file ({tried})")
        if folder in modules:
            uses = uses_text(body)
            if uses is None:
                faults.append(f"line {line}: section `{folder}` has no \"- Uses:\" line")
                continue
            deps, test_deps = modules[folder]
            mentioned = set()
            for other in modules:
                if other != folder and re.search(rf"(?<![\w/-]){re.escape(other)}(?![\w/-])", uses):
                    mentioned.add(other)
            for dep in deps:
                dep_folder = by_target.get(dep)
                if dep_folder is None:
                    if dep not in uses:
                        faults.append(f"line {line}: `{folder}` uses `{dep}` (DEPS) but its Uses line does not say so")
                elif dep_folder not in mentioned:
                    faults.append(f"line {line}: `{folder}` uses {dep_folder} (DEPS) but its Uses line does not say so")
            allowed = {by_target.get(d, d) for d in deps + test_deps}
            for other in sorted(mentioned - allowed):
                faults.append(f"line {line}: `{folder}`'s Uses line names {other}, which is not in its DEPS or TEST_DEPS")
    tsan_said = {heading for heading, _, body in sections(text)
                 if "Tests also run under ThreadSanitizer" in " ".join(l.strip() for l in body)}
    with open(os.path.join(ROOT, "scripts", "test.sh"), encoding="utf-8") as f:
        listed = re.search(r"^for m in (.*); do$", f.read(), re.M)
    if listed is None:
        faults.append("scripts/test.sh: the ThreadSanitizer folder list was not found")
    else:
        tsan = set(listed.group(1).split())
        for folder in sorted(tsan - tsan_said):
            faults.append(f"section `{folder}` does not say that its tests also run under ThreadSanitizer")
        for folder in sorted(tsan_said - tsan):
            faults.append(f"section `{folder}` says its tests run under ThreadSanitizer, which scripts/test.sh does not do")
    for folder in sorted(modules):
        if folder not in named:
            faults.append(f"module folder {folder} has no section \"## {folder}\"")
    for fault in faults:
        print(f"{os.path.relpath(MAP, ROOT)}: {fault}")
    if faults:
        return 1
    print(f"ok: {len(named)} folder sections checked against the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
