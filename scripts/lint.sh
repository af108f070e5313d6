#!/bin/bash
# clang-tidy over every C/C++ source that the host builds (tools and tests,
# fuzz targets, benchmarks) and the firmware cross build compile, with the
# checks of .clang-tidy, from each build's own compile_commands.json. Fails
# on any warning.
#
#   scripts/lint.sh [BUILD]     BUILD: the build root (default: build); its
#                               host/, fuzz/, bench/host/ and fw/ folders are
#                               configured (not built) as `make` lays them out
# CLANG_TIDY: the binary (default clang-tidy-19; another release has other
# checks under the same names). JOBS: parallel clang-tidy runs (default: nproc).
set -euo pipefail

Root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  -h|--help) sed -n '2,12s/^# \{0,1\}//p' "$0"; exit 0 ;;
  -*) echo "lint.sh: unknown option '$1' (the one argument is the build root)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "lint.sh: one argument at most, the build root" >&2; exit 2; }
# A relative BUILD is taken from where the script is run.
Build=$(realpath -m "${1:-$Root/build}")
Jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
Tidy=${CLANG_TIDY:-clang-tidy-19}

command -v "$Tidy" >/dev/null || { echo "lint.sh: $Tidy not found (Debian package clang-tidy-19)" >&2; exit 1; }
Version=$("$Tidy" --version)
[[ "$Version" =~ version\ 19\. ]] || { echo "lint.sh: $Tidy is not clang-tidy 19: $Version" >&2; exit 1; }
cd "$Root"

# Preset and build folder, as the Makefile names them. Configuring is
# enough: nothing that is compiled includes a generated file.
Builds=("host $Build/host" "fuzz $Build/fuzz" "bench $Build/bench/host" "fw $Build/fw")
mkdir -p "$Build"
for Entry in "${Builds[@]}"; do
  read -r Preset Folder <<<"$Entry"
  if ! cmake --no-warn-unused-cli --preset "$Preset" -B "$Folder" \
       -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$Build/lint-$Preset-configure.log" 2>&1; then
    cat "$Build/lint-$Preset-configure.log" >&2
    echo "lint.sh: configuring $Folder (preset $Preset) failed" >&2
    exit 1
  fi
done

# One line per source: its build folder and path (scripts/lint-sources.py).
List=$(mktemp)
Out=$(mktemp)
trap 'rm -f "$List" "$Out"' EXIT
python3 "$Root/scripts/lint-sources.py" "$Root" "${Builds[@]}" >"$List"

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
