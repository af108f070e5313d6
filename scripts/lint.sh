#!/bin/bash
# clang-tidy over every C/C++ source the host build (tools and tests) and the
# firmware cross build compile, with the checks of .clang-tidy, from each
# build's own compile_commands.json. Fails on any warning.
#
#   scripts/lint.sh [BUILD]     BUILD: the build root (default: build), whose
#                               host/ and fw/ folders are configured if needed
# JOBS: parallel clang-tidy runs (default: nproc).
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
Build=${1:-build}
Jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
Tidy=${CLANG_TIDY:-clang-tidy}

command -v "$Tidy" >/dev/null || { echo "lint.sh: $Tidy not found (Debian package clang-tidy)" >&2; exit 1; }
cd "$Root"

# Configuring is enough: nothing that is compiled includes a generated file.
for Preset in host fw; do
  if ! cmake --no-warn-unused-cli --preset "$Preset" -B "$Build/$Preset" \
       -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$Build/lint-$Preset-configure.log" 2>&1; then
    cat "$Build/lint-$Preset-configure.log" >&2
    echo "lint.sh: configuring $Build/$Preset failed" >&2
    exit 1
  fi
done

# One line per source: its build folder and path. A source both builds
# compile (the base libraries) is checked in each, since the firmware
# build's target and flags are not the host's.
List=$(mktemp)
Out=$(mktemp)
trap 'rm -f "$List" "$Out"' EXIT
for Preset in host fw; do
  python3 - "$Build/$Preset/compile_commands.json" "$Root" "$Build/$Preset" <<'PY' >>"$List"
import json, os, sys
db, root, folder = sys.argv[1:]
root = os.path.realpath(root)
for f in sorted({os.path.realpath(e["file"]) for e in json.load(open(db))}):
    if f.startswith(root + os.sep) and not f.startswith(os.path.realpath(folder) + os.sep):
        print(folder, f)
PY
done

Status=0
# shellcheck disable=SC2016
xargs -P "$Jobs" -L 1 sh -c '"$0" -p "$1" --quiet "$2" 2>/dev/null' "$Tidy" <"$List" >"$Out" || Status=$?

# A header's warning comes once per source that includes it: once is enough.
Warnings=$(grep -E '^[^ ].*: (warning|error): ' "$Out" | sort -u || true)
if [ -n "$Warnings" ] || [ "$Status" -ne 0 ]; then
  cat "$Out" >&2
  echo "lint.sh: $(printf '%s\n' "$Warnings" | grep -c . || true) warning(s) from clang-tidy in $(wc -l <"$List") sources" >&2
  exit 1
fi
echo "lint: $(wc -l <"$List") sources clean"
