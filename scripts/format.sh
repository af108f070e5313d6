#!/bin/bash
# clang-format 19 (Debian's clang-format-19, with .clang-format) over every
# tracked C/C++ file.
#
#   scripts/format.sh           rewrite the files in place
#   scripts/format.sh --check   rewrite nothing; list each file that is not
#                               formatted and fail if there is one
# CLANG_FORMAT: the binary (default clang-format-19).
# JOBS: parallel runs (default: nproc).
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
Mode=rewrite
case "${1:-}" in
  "") ;;
  --check) Mode=check ;;
  -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "format.sh: unknown argument '$1' (--check or nothing)" >&2; exit 2 ;;
esac
Jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

Format=${CLANG_FORMAT:-$(command -v clang-format-19 || true)}
[ -n "$Format" ] || { echo "format.sh: clang-format-19 not found (Debian package clang-format-19)" >&2; exit 1; }
# Another release lays out some constructs differently, and the check would
# then fail on files that are formatted.
Version=$("$Format" --version)
[[ "$Version" =~ version\ 19\. ]] || { echo "format.sh: $Format is not clang-format 19: $Version" >&2; exit 1; }

cd "$Root"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "format.sh: $Root is not a git checkout" >&2; exit 1; }

if [ "$Mode" = rewrite ]; then
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -r -P "$Jobs" -n 16 "$Format" -i --style=file
  exit 0
fi

# Each file that is not formatted, by name; a file clang-format cannot read
# counts as one (its error shows).
# shellcheck disable=SC2016
Unformatted=$(git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 -r -P "$Jobs" -n 1 sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$Format" | sort)
if [ -n "$Unformatted" ]; then
  printf '%s\n' "$Unformatted" >&2
  echo "format.sh: $(printf '%s\n' "$Unformatted" | wc -l) file(s) not formatted; 'make format' rewrites them" >&2
  exit 1
fi
echo "format: $(git ls-files '*.c' '*.cpp' '*.h' | wc -l) files formatted"
