#!/bin/bash
# The build-time level words stay patchable in the finished image: a copy of
# build/Quorlane.efi with DefaultErrorLevel patched in its .data (found
# through build/Quorlane.map) is booted in QEMU/OVMF under the "run" scenario
# with another level in CMOS; the driver's debug mask must then be the
# patched word, which settles the level before CMOS is read.
#
#   check-patched-level-word.sh <outdir>
#
# Settings from the environment: QEMU_TIMEOUT, OVMF_DIR (see run-scenario.sh).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <outdir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${QUORLANE_BUILD_DIR:-$root/build}
outdir=$1
readonly PATCHED=0x8000004A CMOS_LEVEL=0x00000001

for file in "$build/Quorlane.efi" "$build/Quorlane.map"; do
  [ -f "$file" ] || { echo "FAIL patched-level-word: $file is missing (run make first)" >&2; exit 2; }
done
rm -rf "$outdir"
mkdir -p "$outdir"

# Patch the word where the map says it is (the tool that `make sign
# LEVEL_WORD=...` uses before signing).
python3 "$root/Tools/Host/Signing/patch-level-word.py" "$build/Quorlane.efi" "$build/Quorlane.map" "$outdir/Quorlane-patched.efi" "$PATCHED" \
  || { echo "FAIL patched-level-word: the word could not be patched" >&2; exit 1; }

rc=0
result=$(QUORLANE_EFI="$outdir/Quorlane-patched.efi" QEMU_COM_EXPECT=skip \
  "$root/Test/Qemu/run-scenario.sh" run "$outdir/boot" "level=$CMOS_LEVEL") || rc=$?
mask=$(grep -a -m1 '^INFO debug-mask ' "$outdir/boot/debugcon.log" 2>/dev/null | cut -d' ' -f3- || true)
want="$(printf '0x%x' "$PATCHED") Success driver's"
if [ "$rc" -ne 0 ] || [ "$mask" != "$want" ]; then
  echo "FAIL patched-level-word: debug mask '${mask:-none}', wanted '$want' (CMOS holds $CMOS_LEVEL); $result"
  exit 1
fi
echo "PASS patched-level-word: the patched DefaultErrorLevel $PATCHED is the driver's level (CMOS held $CMOS_LEVEL)"
