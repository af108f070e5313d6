#!/bin/bash
# FvInsert against the work it cannot avoid, in paired runs on one machine,
# one run of each at a time, alternating (BENCH_FV_RUNS pairs, default 5):
#   insert     FvInsert --in <image> --out ... <provider> <Quorlane> (the DXE
#              stream decoded, files added, encoded, checked)
#   replace    FvInsert --replace of Quorlane in the image that holds it
#   list       FvInsert --list <image>
# against liblzma alone decoding and encoding the same stream with the same
# settings (LzmaAlone code), and xz -dc alone decoding it. Wall time and peak
# resident memory of each run come from GNU time, one line "<s> <KiB>" a run
# in <out>/fvinsert/<insert|lzma|replace|list|xz>.txt; report.py takes the
# medians.
#
#   fvinsert-bench.sh <out> <image> <provider.ffs> <quorlane.ffs> <FvInsert> <LzmaAlone>
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: $0 <out> <image> <provider.ffs> <quorlane.ffs> <FvInsert> <LzmaAlone>" >&2
  exit 2
fi
out=$1 image=$2 provider=$3 quorlane=$4 fvinsert=$5 lzma_alone=$6
runs=${BENCH_FV_RUNS:-5}
mkdir -p "$out"
work=$(mktemp -d "$out/fvinsert.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$lzma_alone" extract "$image" "$work/stream.lzma"
"$fvinsert" --in "$image" --out "$work/with.fd" "$provider" "$quorlane" >/dev/null

# measure <name> <command ...>: one run, appends "<seconds> <KiB>" to <name>.
measure () {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/last" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "$name failed: $(cat "$work/stderr")" >&2; exit 1; }
  cat "$work/last" >>"$work/$name"
}

for _ in $(seq "$runs"); do
  rm -f "$work/new.fd" "$work/replaced.fd"
  measure insert "$fvinsert" --in "$image" --out "$work/new.fd" "$provider" "$quorlane"
  measure lzma "$lzma_alone" code "$work/stream.lzma"
  measure replace "$fvinsert" --in "$work/with.fd" --out "$work/replaced.fd" --replace "$quorlane"
  measure list "$fvinsert" --list "$image"
  measure xz xz --format=lzma -dc "$work/stream.lzma"
done

rm -rf "$out/fvinsert"
mkdir -p "$out/fvinsert"
for name in insert lzma replace list xz; do
  cp "$work/$name" "$out/fvinsert/$name.txt"
done
echo "written: $out/fvinsert/"
