#!/bin/bash
# make's LEVEL and LEVEL_WORD read through scripts/level-word.sh, as the
# tools read a level: names and numbers give the word the driver gets, a bad
# level stops with one line naming the setting, never an empty word.
#
#   check-level-word.sh <folder holding the built QuorlaneSettings>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
helper=$here/../../../scripts/level-word.sh
tools=${1:?usage: check-level-word.sh <tools folder>}

failures=0
# value|expected: the word printed, or "refused <status>:<words of the line>"
cases=(
  "ERROR,WARN|0x80000002"
  "error|info|0x80000040"
  "VERBOSE|0x00400000"
  "0x80000046|0x80000046"
  "4294967295|0xFFFFFFFF"
  "0|0x00000000"
  "ERROR,WARNING|refused 2:LEVEL=ERROR,WARNING: not a number, nor level names"
  "0x1FFFFFFFF|refused 2:LEVEL=0x1FFFFFFFF: give 0x-prefixed hex or decimal, at most 32 bits"
  "ERROR,|refused 2:LEVEL=ERROR,:"
)
for entry in "${cases[@]}"; do
  value=${entry%|*}
  want=${entry##*|}
  got=$("$helper" "$tools" LEVEL "$value" 2>&1)
  rc=$?
  case $want in
    refused*)
      status=${want#refused }
      status=${status%%:*}
      if [ "$rc" -ne "$status" ] || [[ $got != "${want#*:}"* ]] || [ "$(printf '%s\n' "$got" | wc -l)" -ne 1 ]; then
        echo "FAIL '$value': wanted status $status and one line starting '${want#*:}', got $rc: $got"
        failures=$((failures + 1))
      fi
      ;;
    *)
      if [ "$rc" -ne 0 ] || [ "$got" != "$want" ]; then
        echo "FAIL '$value': wanted $want, got status $rc: $got"
        failures=$((failures + 1))
      fi
      ;;
  esac
done

# Without a settings tool: told to build first, status 1.
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
got=$("$helper" "$empty" LEVEL_WORD ERROR 2>&1)
rc=$?
if [ "$rc" -ne 1 ] || [[ $got != "LEVEL_WORD=ERROR: no settings tool in $empty"* ]]; then
  echo "FAIL no tool: wanted status 1 and the build-first line, got $rc: $got"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "PASS ${#cases[@]} levels and the missing tool, read as the tools read them"
