#!/usr/bin/env python3
"""Checks that the notes point at what exists.

The notes (docs/*.md, README.md, and any README.md under src/, tests/, benchmarks/ or
scripts/) are read for
- relative links, `[text](file.md#heading)`: the file must exist, and the heading, where one is
  named, must be one of that file's headings (as the link's anchor is made from it: lower case,
  spaces to hyphens, other punctuation dropped);
- paths of the tree, `src/...`, `tests/...`, `benchmarks/...`, `scripts/...`, `fuzz/...`,
  `docs/...`, `packaging/...`, `resources/...`, in backticks or not: each must name a file or
  folder (a `*` matches as in a shell glob; a path whose file has no suffix may name a
  source, `tests/Video/Session/tst_VideoSessionRelay`);
- folders named on their own in backticks, `Platform/Desktop/` (src/ or any folder below the
  tree's top folders).
A path with a placeholder (`tests/references/<group>/`) is checked up to it. A moved or deleted file then fails here
instead of leaving a note that sends its reader nowhere.

The check fails if it printed anything.

Usage: check-doc-links.py [ROOT]   (default: the folder above this script's).
"""

import glob
import os
import re
import sys

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
TREE = ("src", "tests", "benchmarks", "scripts", "fuzz", "docs", "packaging", "resources")
PATH = re.compile(r"(?<![\w./-])((?:%s)/[\w./*+-]*)" % "|".join(TREE))
FOLDER = re.compile(r"`([A-Z][\w]*(?:/[A-Z][\w]*)*/)`")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def notes(root):
    found = sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    readme = os.path.join(root, "README.md")
    if os.path.exists(readme):
        found.append(readme)
    for top in ("src", "tests", "benchmarks", "scripts"):
        found += sorted(glob.glob(os.path.join(root, top, "**", "README.md"), recursive=True))
    return found


def anchor(heading):
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8") as f:
            text = FENCE.sub("", f.read())
        cache[path] = {anchor(h) for h in HEADING.findall(text)}
    return cache[path]


def folders(root, cache={}):
    """Every folder below the tree's top folders, as each of its trailing parts: "/Desktop",
    "/Platform/Desktop", "/src/Platform/Desktop"."""
    if root not in cache:
        found = set()
        for top in TREE:
            for folder, _, _ in os.walk(os.path.join(root, top)):
                parts = os.path.relpath(folder, root).split(os.sep)
                found.update("/" + "/".join(parts[i:]) for i in range(len(parts)))
        cache[root] = found
    return cache[root]


def exists(root, path):
    path = path.rstrip(".")
    full = os.path.join(root, path)
    if any(c in path for c in "*?["):
        return bool(glob.glob(full, recursive=True))
    if os.path.exists(full):
        return True
    # A source named without its suffix (a test, a program).
    return not os.path.splitext(path)[1] and bool(glob.glob(full + ".*"))


def check(root):
    problems = []
    for note in notes(root):
        name = os.path.relpath(note, root)
        with open(note, encoding="utf-8") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            where = "%s:%d" % (name, number)
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                file, _, heading = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(note), file)) if file else note
                if not os.path.exists(linked):
                    problems.append("%s: link to %s: no such file" % (where, target))
                elif heading and (not linked.endswith(".md") or heading not in anchors(linked)):
                    problems.append("%s: link to %s: no such heading" % (where, target))
            for path in PATH.findall(LINK.sub("", line)):
                if not path.strip("./").count("/"):
                    continue
                if not exists(root, path):
                    problems.append("%s: %s does not exist" % (where, path))
            for folder in FOLDER.findall(line):
                if "/" + folder.rstrip("/") not in folders(root):
                    problems.append("%s: no folder %s in the tree" % (where, folder))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
