#!/usr/bin/env python3
"""Checks that the executable exports what its modules take from it, and nothing more.

The modules the executable loads on first use take the application's functions from it when
the application's libraries are static (the installed build): the executable exports exactly
the symbols the modules leave undefined and the GNU unique ones they define too
(scripts/executable-exports.cmake). Where the libraries are shared (the test trees) the modules
link them themselves and the executable exports nothing of its own. Either way:
- each module loads into the executable: the dynamic loader, asked to trace the executable with
  the module preloaded and every symbol bound (what `ldd -r` does), names no undefined symbol;
- the executable exports no symbol that no module takes or shares, but for its copies of
  symbols that the libraries it links define too (inline functions, the end of data), which the
  linker exports on its own so that the process keeps one definition of each.

Usage: check-module-exports.py NM EXECUTABLE MODULE...
"""

import os
import subprocess
import sys


def symbols(nm, path, *options):
    """{name: type letter} of the dynamic symbol table, without version suffixes."""
    listing = subprocess.run([nm, "--dynamic", "--format=posix", *options, path],
                             check=True, capture_output=True, text=True).stdout
    table = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            table[fields[0].split("@")[0]] = fields[1]
    return table


def trace(executable, **environment):
    """What the dynamic loader says when it only loads the executable, as for `ldd`: the
    libraries it finds, one a line, and what it cannot bind."""
    environment = dict(os.environ, LD_TRACE_LOADED_OBJECTS="1", LD_WARN="yes", LD_BIND_NOW="yes", **environment)
    result = subprocess.run([os.path.abspath(executable)], capture_output=True, text=True, env=environment)
    return (result.stdout + result.stderr).splitlines()


def linked_libraries(executable):
    """The paths of the shared libraries the executable loads."""
    return [line.split("=>")[1].split("(")[0].strip() for line in trace(executable)
            if "=>" in line and "/" in line.split("=>")[1]]


def undefined_on_load(executable, module):
    """The symbols the loader cannot bind with the module preloaded into the executable."""
    return [line.strip() for line in trace(executable, LD_PRELOAD=os.path.abspath(module))
            if line.strip().startswith("undefined symbol:")]


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    nm, executable, modules = argv[1], argv[2], argv[3:]
    failed = False

    taken = set()
    for module in modules:
        taken |= set(symbols(nm, module, "--undefined-only"))
        taken |= {name for name, kind in symbols(nm, module, "--defined-only").items() if kind == "u"}
        missing = undefined_on_load(executable, module)
        if missing:
            failed = True
            print(f"{os.path.basename(module)} does not load into {os.path.basename(executable)}:")
            for line in missing[:20]:
                print(f"  {line}")

    exported = set(symbols(nm, executable, "--defined-only"))
    shared = set()
    for library in linked_libraries(executable):
        shared |= set(symbols(nm, library, "--defined-only"))
    extra = sorted(exported - taken - shared)
    print(f"{os.path.basename(executable)} exports {len(exported)} symbols: {len(exported & taken)} the "
          f"modules take or share, {len((exported - taken) & shared)} its libraries define too")
    if extra:
        failed = True
        print(f"exported although no module takes them ({len(extra)}):")
        for name in extra[:20]:
            print(f"  {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
