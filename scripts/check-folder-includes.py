#!/usr/bin/env python3
"""Checks that the folders and libraries of src/ include each other one way.

A folder depends on another when one of its files includes a file of the other
(`#include "Folder/File.h"`, relative to src/). Two or more folders that reach each other
through such includes form a circle: neither can be understood, built or moved without the
other. The check prints every circle, with the includes that close it.

The libraries and programs of src/ are listed in src/libraries.txt: each library is a set of
whole folders and builds on the libraries it names. The check reads that table as the build
read it (src/ReadLibraries.cmake writes it to <build>/src/libraries.json at configure time),
never the text itself. A file may include the files of its own library and of the libraries
that library builds on, directly or through others; an include of any other library's file is
printed (the library below would need the one above it, or two libraries that stand side by
side would need each other). So is a folder with sources that no library lists, and a listed
folder without sources.

The check fails if it printed anything.

Usage: check-folder-includes.py SRC LIBRARIES_JSON
"""

import hashlib
import json
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".cpp")
# Files that belong to a library: its sources and its views.
MEMBER_SUFFIXES = SOURCE_SUFFIXES + (".qml",)


def folder_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


class Layout:
    """The table of libraries and programs, as the build read it."""

    def __init__(self, table):
        self.libraries = {entry["name"]: entry for entry in table["libraries"]}
        self.programs = {entry["source"]: entry for entry in table["programs"]}

    def library_of_folder(self):
        return {folder: name for name, library in self.libraries.items() for folder in library["folders"]}

    def reachable(self, names):
        """The libraries `names` build on, themselves included."""
        seen, pending = set(), list(names)
        while pending:
            name = pending.pop()
            if name in seen:
                continue
            seen.add(name)
            pending.extend(self.libraries[name]["on"])
        return seen


def read_layout(path):
    with open(path, encoding="utf-8") as table:
        return Layout(json.load(table))


def table_changed(src, layout_path):
    """Whether src/libraries.txt is not the text the build read (edited, not configured since)."""
    with open(layout_path, encoding="utf-8") as table:
        read = json.load(table)["sha256"]
    with open(os.path.join(src, "libraries.txt"), "rb") as text:
        return hashlib.sha256(text.read()).hexdigest() != read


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
    problems = []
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
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src, table = argv[1], argv[2]
    if table_changed(src, table):
        print(f"{os.path.join(src, 'libraries.txt')} changed since the build read it: configure the build again")
        return 1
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
    problems = layering_problems(read_layout(table), members, edges)
    for problem in problems:
        print(problem)
    return 1 if found or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
