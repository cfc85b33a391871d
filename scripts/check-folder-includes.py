#!/usr/bin/env python3
"""Checks that the folders of src/ include each other one way.

A folder depends on another when one of its files includes a file of the other
(`#include "Folder/File.h"`, relative to src/). Two or more folders that reach each other
through such includes form a circle: neither can be understood, built or moved without the
other. The check prints every circle, with the includes that close it, and fails if there is
any.

Usage: check-folder-includes.py [SRC]   (default: src/ beside this script's folder).
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    folder = os.path.dirname(path)
    return folder if folder else "."


def read_edges(src):
    """{(from folder, to folder): [example include, ...]} for includes between folders."""
    edges = {}
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(directory, name), src)
            with open(os.path.join(src, path), encoding="utf-8") as source:
                text = source.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(src, target)):
                    continue  # a generated header or one of another library
                a, b = folder_of(path), folder_of(target)
                if a != b:
                    edges.setdefault((a, b), []).append(f"{path} -> {target}")
    return edges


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


def main(argv):
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    edges = read_edges(src)
    found = circles(edges)
    for group in found:
        members = set(group)
        print("circle: " + " <-> ".join(group))
        for (a, b), examples in sorted(edges.items()):
            if a in members and b in members:
                print(f"  {examples[0]}" + (f" (and {len(examples) - 1} more)" if len(examples) > 1 else ""))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
