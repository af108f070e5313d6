#!/bin/bash
# FIRMWARE=<path> as the Makefile checks it before anything is built: a path
# that names no file, or a folder, stops make with one line that says why
# (a folder used to reach FvInsert and end in an uncaught exception).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"

failures=0
# path|the line's words
for entry in "$work/folder|a folder, not a firmware image" "$work/absent.fd|no such firmware image"; do
  path=${entry%%|*}
  want=${entry#*|}
  # -n: were the check missing, make would only print what it would run.
  out=$(make --no-print-directory -n -C "$root" BUILD="$work/build" firmware FIRMWARE="$path" 2>&1)
  rc=$?
  lines=$(printf '%s\n' "$out" | grep -c .)
  if [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || [[ $out != *"FIRMWARE=$path: $want"* ]]; then
    echo "FAIL FIRMWARE=$path: wanted one line saying '$want' and a failure, got status $rc: $out"
    failures=$((failures + 1))
  fi
done
[ -e "$work/build" ] && { echo "FAIL: make wrote $work/build before refusing"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "PASS FIRMWARE=: a folder and a missing path refused with one line"
