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
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
outdir=$1
readonly PATCHED=0x8000004A CMOS_LEVEL=0x00000001

for file in "$build/Quorlane.efi" "$build/Quorlane.map"; do
  [ -f "$file" ] || { echo "FAIL patched-level-word: $file is missing (run make first)" >&2; exit 2; }
done
rm -rf "$outdir"
mkdir -p "$outdir"

# Patch the word where the map says it is: its RVA, through the section
# table, to a file offset; the bytes there must be the built value 0.
python3 - "$build/Quorlane.efi" "$build/Quorlane.map" "$outdir/Quorlane-patched.efi" "$PATCHED" <<'PY'
import re, struct, sys
image, mapfile, out, value = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4], 16)
data = bytearray(open(image, "rb").read())
pe, = struct.unpack_from("<I", data, 0x3C)
sections, = struct.unpack_from("<H", data, pe + 6)
optsize, = struct.unpack_from("<H", data, pe + 20)
base, = struct.unpack_from("<Q", data, pe + 24 + 24)
m = re.search(r"\s\d{4}:[0-9a-f]+\s+DefaultErrorLevel\s+([0-9a-f]+)", open(mapfile).read())
if not m:
    sys.exit("the map names no DefaultErrorLevel: the word is gone from the image")
rva = int(m.group(1), 16) - base
for i in range(sections):
    name, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, pe + 24 + optsize + 40 * i)
    if vaddr <= rva and rva + 4 <= vaddr + min(vsize, rawsize):
        offset = rawptr + rva - vaddr
        break
else:
    sys.exit(f"DefaultErrorLevel (RVA 0x{rva:x}) has no bytes in the file")
built, = struct.unpack_from("<I", data, offset)
if built != 0:
    sys.exit(f"DefaultErrorLevel is built as 0x{built:x}, not 0")
struct.pack_into("<I", data, offset, value)
open(out, "wb").write(data)
print(f"DefaultErrorLevel at RVA 0x{rva:x}, file offset 0x{offset:x}, patched to 0x{value:08X}")
PY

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
