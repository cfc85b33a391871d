#!/usr/bin/env python3
"""Checks that the folders and libraries of src/ include each other one way.

A folder depends on another when one of its files includes a file of the other
(`#include "Folder/File.h"`, relative to src/). Two or more folders that reach each other
through such includes form a circle: neither can be understood, built or moved without the
other. The check prints every circle, with the includes that close it.

The libraries and programs of src/ are listed in src/libraries.txt: each library is a set of
whole folders and builds on the libraries it names. A file may include the files of its own
library and of the libraries that library builds on, directly or through others; an include
of any other library's file is printed (the library below would need the one above it, or two
libraries that stand side by side would need each other). So is a folder with sources that no
library lists, a folder that two list, and a listed folder without sources.

The check fails if it printed anything.

Usage: check-folder-includes.py [SRC]   (default: src/ beside this script's folder).
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".cpp")
# Files that belong to a library: its sources and its views.
MEMBER_SUFFIXES = SOURCE_SUFFIXES + (".qml",)
TABLE = "libraries.txt"


def folder_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


class Layout:
    """The table of libraries and programs (src/libraries.txt)."""

    def __init__(self):
        self.libraries = {}  # name -> {"on": [...], "folders": [...]}
        self.programs = {}  # source file -> {"name": ..., "on": [...]}
        self.problems = []

    def library_of_folder(self):
        owner = {}
        for name, library in self.libraries.items():
            for folder in library["folders"]:
                if folder in owner:
                    self.problems.append(f"folder {folder}/ is listed by {owner[folder]} and by {name}")
                else:
                    owner[folder] = name
        return owner

    def reachable(self, names):
        """The libraries `names` build on, themselves included."""
        seen, pending = set(), list(names)
        while pending:
            name = pending.pop()
            if name in seen:
                continue
            seen.add(name)
            pending.extend(self.libraries.get(name, {}).get("on", []))
        return seen


def read_layout(path):
    layout = Layout()
    current = None
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, start=1):
            line = raw.split("#", 1)[0].rstrip()
            if not line:
                continue
            words = line.split()
            where = f"{os.path.basename(path)}:{number}"
            if not raw[0].isspace() and words[0] == "library" and len(words) >= 2:
                on = words[3:] if len(words) > 2 and words[2] == "on" else []
                if len(words) > 2 and (words[2] != "on" or not on):
                    layout.problems.append(f"{where}: expected \"library <name> [on <library>...]\"")
                current = layout.libraries.setdefault(words[1], {"on": on, "folders": []})
            elif not raw[0].isspace() and words[0] == "program" and len(words) >= 5 and words[3] == "on":
                layout.programs[words[2]] = {"name": words[1], "on": words[4:]}
                current = None
            elif raw[0].isspace() and current is not None:
                current["folders"].extend(word.rstrip("/") for word in words)
            else:
                layout.problems.append(f"{where}: cannot read \"{line.strip()}\"")
    for name, library in layout.libraries.items():
        for other in library["on"]:
            if other not in layout.libraries:
                layout.problems.append(f"{name} builds on {other}, which is no library")
        if name in layout.reachable(library["on"]):
            layout.problems.append(f"{name} builds on itself")
    for source, program in layout.programs.items():
        for other in program["on"]:
            if other not in layout.libraries:
                layout.problems.append(f"program {program['name']} builds on {other}, which is no library")
    return layout


def read_files(src):
    """{path relative to src/: text} of the sources, and the paths of the files a library is made of."""
    texts, members = {}, []
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            path = os.path.relpath(os.path.join(directory, name), src)
            if name.endswith(MEMBER_SUFFIXES):
                members.append(path)
            if name.endswith(SOURCE_SUFFIXES):
                with open(os.path.join(src, path), encoding="utf-8") as source:
                    texts[path] = source.read()
    return texts, members


def read_edges(src, texts):
    """[(from file, included file)] for includes of files of src/."""
    edges = []
    for path, text in texts.items():
        for target in INCLUDE.findall(text):
            if os.path.exists(os.path.join(src, target)):  # not a generated header or one of another library
                edges.append((path, target))
    return edges


def folder_edges(edges):
    """{(from folder, to folder): [example include, ...]} for includes between folders."""
    found = {}
    for path, target in edges:
        a, b = folder_of(path), folder_of(target)
        if a != b:
            found.setdefault((a, b), []).append(f"{path} -> {target}")
    return found


def circles(edges):
    """The strongly connected groups of two or more folders (Tarjan's algorithm)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for succ in sorted(graph[node]):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(tuple(sorted(group)))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(groups)


def layering_problems(layout, members, edges):
    owner = layout.library_of_folder()
    problems = list(layout.problems)
    folders = {folder_of(path) for path in members}
    strays = {folder_of(path) for path in members if folder_of(path) not in owner and path not in layout.programs}
    for folder in sorted(strays):
        problems.append(f"folder {folder}/ holds sources but is in no library")
    for folder in sorted(owner):
        if folder not in folders:
            problems.append(f"folder {folder}/ is listed for {owner[folder]} but holds no sources")

    def unit_of(path):
        """(what the file is part of, the libraries it may include)"""
        if path in layout.programs:
            program = layout.programs[path]
            return f"program {program['name']}", layout.reachable(program["on"])
        library = owner.get(folder_of(path))
        if library is None:
            return None, set()
        return library, layout.reachable([library])

    for path, target in edges:
        unit, allowed = unit_of(path)
        target_library = owner.get(folder_of(target))
        if unit is None or target_library is None or target_library in allowed:
            continue
        problems.append(f"{path} ({unit}) includes {target} ({target_library}), "
                        f"which {unit} does not build on")
    return problems


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    texts, members = read_files(src)
    edges = read_edges(src, texts)
    between = folder_edges(edges)
    found = circles(between)
    for group in found:
        circle = set(group)
        print("circle: " + " <-> ".join(group))
        for (a, b), examples in sorted(between.items()):
            if a in circle and b in circle:
                print(f"  {examples[0]}" + (f" (and {len(examples) - 1} more)" if len(examples) > 1 else ""))
    problems = layering_problems(read_layout(os.path.join(src, TABLE)), members, edges)
    for problem in problems:
        print(problem)
    return 1 if found or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
