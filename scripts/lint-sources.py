#!/usr/bin/env python3
"""The sources scripts/lint.sh hands clang-tidy: one line per source, its
build folder and path, from each build's compile_commands.json. A source is
listed once on the host side (host, fuzz and bench compile it alike) and
once more if the firmware build compiles it too, for its target and flags
differ; sources outside the tree or inside a build folder are left out.

  lint-sources.py <root> "<preset> <folder>"..."""
import json
import os
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.realpath(argv[1])
    seen = {"host": set(), "fw": set()}
    for entry in argv[2:]:
        preset, folder = entry.split(" ", 1)
        side = seen["fw" if preset == "fw" else "host"]
        inside = os.path.realpath(folder) + os.sep
        with open(os.path.join(folder, "compile_commands.json")) as commands:
            db = json.load(commands)
        for f in sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in db}):
            if f.startswith(root + os.sep) and not f.startswith(inside) and f not in side:
                side.add(f)
                print(folder, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
