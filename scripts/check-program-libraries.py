#!/usr/bin/env python3
"""Checks that a program does not link libraries it has no use for.

Reads the program's NEEDED entries, and those of the libraries of this build it loads (a test
tree builds ours shared: they sit on the program's run path), and fails on any entry that
matches one of the given patterns. Libraries outside the build are not followed: what Qt's own
libraries load (Qt GUI loads Qt D-Bus) is not ours to choose.

Usage: check-program-libraries.py READELF PROGRAM PATTERN...
       (a pattern is a regular expression matched against the start of a library's file name)
"""

import os
import re
import subprocess
import sys

NEEDED = re.compile(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]")
RUN_PATH = re.compile(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\]")


def dynamic_section(readelf, path):
    """(NEEDED entries, run path folders) of an ELF file."""
    text = subprocess.run([readelf, "--dynamic", "--wide", path], check=True,
                          capture_output=True, text=True).stdout
    folders = []
    for entry in RUN_PATH.findall(text):
        origin = os.path.dirname(os.path.abspath(path))
        folders += [folder.replace("$ORIGIN", origin) for folder in entry.split(":") if folder]
    return NEEDED.findall(text), folders


def linked(readelf, program):
    """{library file name: the file of this build that needs it} for the program and ours it loads."""
    found, pending, seen = {}, [os.path.abspath(program)], set()
    while pending:
        path = pending.pop()
        if path in seen:
            continue
        seen.add(path)
        needed, folders = dynamic_section(readelf, path)
        folders.append(os.path.dirname(path))
        for name in needed:
            found.setdefault(name, os.path.basename(path))
            for folder in folders:
                candidate = os.path.join(folder, name)
                # Only the libraries built beside the program are ours to follow.
                if os.path.isfile(candidate) and os.path.realpath(folder).startswith(
                        os.path.realpath(os.path.dirname(os.path.abspath(program)))):
                    pending.append(candidate)
                    break
    return found


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    readelf, program, patterns = argv[1], argv[2], [re.compile(p) for p in argv[3:]]
    problems = [f"{program} links {name} (needed by {by})"
                for name, by in sorted(linked(readelf, program).items())
                if any(pattern.match(name) for pattern in patterns)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
