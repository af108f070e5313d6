#!/bin/bash
# Runs shellcheck and pyflakes over every shell and Python script git tracks,
# so that a new script is checked without being listed anywhere. A shell script
# is a *.sh file or one whose shebang names sh, bash, dash or ash (a *.sh
# file without one is sourced, and read as bash); a Python script is a *.py
# file or one whose shebang names python. Sourced files are followed from
# the directive beside each `.` (# shellcheck source=...), relative to the
# script's folder. Fails on any finding: mend it, or mark one kept on
# purpose where it stands (# shellcheck disable=SC<n> with the reason).
#
#   scripts/lint-scripts.sh
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
cd "$Root"
case "${1:-}" in
  -h | --help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
  ?*) echo "lint-scripts.sh: no arguments (it checks the scripts git tracks)" >&2; exit 2 ;;
esac
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "lint-scripts.sh: $Root is no git checkout: the scripts checked are those git tracks" >&2; exit 1; }
command -v shellcheck >/dev/null || { echo "lint-scripts.sh: shellcheck not found (Debian package shellcheck)" >&2; exit 1; }
# Debian's python3-pyflakes is a module of Debian's Python, which need not be
# the python3 found first.
Pyflakes=()
for Candidate in python3 /usr/bin/python3; do
  if "$Candidate" -m pyflakes --version >/dev/null 2>&1; then
    Pyflakes=("$Candidate" -m pyflakes)
    break
  fi
done
[ ${#Pyflakes[@]} -gt 0 ] || { echo "lint-scripts.sh: pyflakes not found (Debian package python3-pyflakes)" >&2; exit 1; }

Shell=() Sourced=() Python=()
while IFS= read -r -d '' File; do
  [ -f "$File" ] || continue  # removed from the work tree, not yet from the index
  First=
  IFS= read -r -n 128 First <"$File" || true
  if [[ $File == *.py || $First =~ ^\#!.*python ]]; then
    Python+=("$File")
  elif [[ $First =~ ^\#!.*[/\ ](ba|da|a)?sh([[:space:]]|$) ]]; then
    Shell+=("$File")
  elif [[ $File == *.sh ]]; then
    Sourced+=("$File")
  fi
done < <(git ls-files -z)

Status=0
shellcheck --external-sources --source-path=SCRIPTDIR "${Shell[@]}" || Status=1
if [ ${#Sourced[@]} -gt 0 ]; then
  shellcheck --external-sources --source-path=SCRIPTDIR --shell=bash "${Sourced[@]}" || Status=1
fi
"${Pyflakes[@]}" "${Python[@]}" || Status=1
if [ "$Status" -ne 0 ]; then
  echo "lint-scripts.sh: findings above, in $((${#Shell[@]} + ${#Sourced[@]})) shell and ${#Python[@]} Python scripts" >&2
  exit 1
fi
echo "lint: $((${#Shell[@]} + ${#Sourced[@]})) shell scripts and ${#Python[@]} Python scripts clean"
