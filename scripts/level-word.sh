#!/bin/bash
# Reads a debug print level as the host tools read it (a number, or names
# such as ERROR,WARN) and prints it as 0x%08X, for make's LEVEL and
# LEVEL_WORD:
#
#   level-word.sh <tools dir> <setting> <level>
#
# The built settings tool does the reading (one parser and one table of
# names for every tool), told to write into a scratch CMOS file of its own.
# A bad level is one line naming <setting>, exit 2; no tool, exit 1.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <tools dir> <setting> <level>" >&2
  exit 2
fi
tools=$1 setting=$2 level=$3
if [ -x "$tools/quorlane" ]; then
  tool=("$tools/quorlane" settings)
elif [ -x "$tools/QuorlaneSettings" ]; then
  tool=("$tools/QuorlaneSettings")
else
  echo "$setting=$level: no settings tool in $tools to read it (build first: make)" >&2
  exit 1
fi

scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
# The size of the kernel's nvmem CMOS file: the tool takes a regular file at no other.
head -c 242 /dev/zero >"$scratch"
if ! out=$("${tool[@]}" --nvmem "$scratch" --level "$level" 2>&1); then
  # "<tool>: bad level '<text>': <why>" becomes "<setting>=<text>: <why>".
  why=$(printf '%s\n' "$out" | sed -n -E "s/^[^:]*: bad level '[^']*': //p" | head -n 1)
  echo "$setting=$level: ${why:-$out}" >&2
  exit 2
fi
word=$(printf '%s\n' "$out" | sed -n -E 's/^Next boot: level (0x[0-9A-F]{8}).*/\1/p')
if [ -z "$word" ]; then
  echo "$setting=$level: the settings tool answered '$out'" >&2
  exit 1
fi
echo "$word"
