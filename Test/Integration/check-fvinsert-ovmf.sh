#!/bin/bash
# Adds build/TestHiiProvider.ffs and build/Quorlane.ffs to Debian's
# OVMF_CODE_4M.fd with build/tools/FvInsert and reads the result back with
# UEFIExtract (Debian's uefitool-cli), a parser this project did not write:
# both files at the end of the DXE volume (7CB8BDC9-...), in order, state F8h
# (valid, erase polarity 1), header and data checksums valid, the driver's
# PE32 section the very build/Quorlane.efi, data checksums summed (the
# file-checksum attribute set), FvInsert --list showing the version
# UEFIExtract reads, the DXE volume still the size it has in the stock
# image (12 MiB in Debian 12's build, 0xE80000 in Debian 13's), no
# integrity field anywhere reported invalid. The same run twice gives the
# same bytes; a file given twice is refused with one line and no output; and
# UEFIExtract must notice a corrupted volume checksum, so that "no invalid
# field" cannot pass on silence.
#
#   check-fvinsert-ovmf.sh <builddir>     (make builds the inputs there)
set -uo pipefail

readonly DXE_VOLUME=7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1
readonly COMPACT_VOLUME=48DB5E17-707C-472D-91CD-1613E7EF51B0
readonly STOCK=${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.fd

build=${1:?usage: $0 <builddir>}
tool=$build/tools/FvInsert
provider=$build/TestHiiProvider.ffs
quorlane=$build/Quorlane.ffs

. "$(dirname "$0")/uefiextract-checks.sh"
require_inputs "$tool" "$provider" "$quorlane" "$build/Quorlane.efi" "$STOCK" "$build/guids/expected.sh"
# shellcheck source=/dev/null
. "$build/guids/expected.sh"
readonly PROVIDER_GUID=$EXPECTED_TEST_HII_PROVIDER_FILE_GUID QUORLANE_GUID=$EXPECTED_QUORLANE_FILE_GUID

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 1. The tool, twice: success, same bytes, same size as the stock image.
"$tool" --in "$STOCK" --out "$work/fw.fd" "$provider" "$quorlane" 2>"$work/err1.txt" \
  || { echo "FAIL: FvInsert: $(cat "$work/err1.txt")"; exit 1; }
"$tool" --in "$STOCK" --out "$work/again.fd" "$provider" "$quorlane" 2>/dev/null || fail "second run failed"
cmp -s "$work/fw.fd" "$work/again.fd" || fail "two runs with the same inputs gave different images"
[ "$(stat -c %s "$work/fw.fd")" = "$(stat -c %s "$STOCK")" ] || fail "image size changed"

# A dependency nothing meets: Debian's stock image has no driver that names
# the HII GUID Quorlane waits for, so Quorlane alone is warned about; beside
# the stand-in provider it is not.
warning="FvInsert: warning: nothing in this image names $EXPECTED_HII_SOURCE_GUID: Quorlane will not start unless a driver installs it"
[ ! -s "$work/err1.txt" ] || fail "with the provider, FvInsert said: $(cat "$work/err1.txt")"
"$tool" --in "$STOCK" --out "$work/alone.fd" "$quorlane" >/dev/null 2>"$work/alone.txt" || fail "Quorlane alone: $(cat "$work/alone.txt")"
[ "$(cat "$work/alone.txt")" = "$warning" ] || fail "Quorlane alone in the stock image: $(cat "$work/alone.txt")"

# A report that stdout cannot take fails the run before the image takes its
# name: exit status 1 means --out untouched.
"$tool" --in "$STOCK" --out "$work/full.fd" "$provider" "$quorlane" >/dev/full 2>"$work/full.txt" \
  && fail "FvInsert > /dev/full succeeded"
[ ! -e "$work/full.fd" ] || fail "FvInsert > /dev/full left $work/full.fd"
[ "$(cat "$work/full.txt")" = "FvInsert: cannot write standard output: No space left on device; $work/full.fd not written" ] \
  || fail "FvInsert > /dev/full said: $(cat "$work/full.txt")"
[ -z "$(find "$work" -name 'full.fd*')" ] || fail "FvInsert > /dev/full left $(find "$work" -name 'full.fd*')"

# 2. A refused run: one line, non-zero, no output file.
"$tool" --in "$STOCK" --out "$work/dup.fd" "$quorlane" "$quorlane" 2>"$work/dup.txt"
status=$?
[ "$status" -ne 0 ] || fail "a file given twice was accepted"
[ ! -e "$work/dup.fd" ] || fail "a refused run left $work/dup.fd"
# shellcheck disable=SC2015 # all must hold, or the last runs
[ "$(wc -l <"$work/dup.txt")" -eq 1 ] && grep -q "is also given by" "$work/dup.txt" \
  || fail "refusal message: $(cat "$work/dup.txt")"

# 3. UEFIExtract: no message, and the added files where they belong.
(cd "$work" && UEFIExtract fw.fd >messages.txt 2>&1)
echo "UEFIExtract exit status $?" >>"$work/messages.txt"
unexpected=$(grep -vxF 'UEFIExtract exit status 0' "$work/messages.txt")
[ -z "$unexpected" ] || fail "UEFIExtract reported: $unexpected"

report=$work/fw.fd.report.txt
[ -f "$report" ] || { echo "FAIL: no report from UEFIExtract"; cat "$work/messages.txt"; exit 1; }
# Type | Subtype | Base | Size | CRC32 | Name: the DXE volume's size, in the
# stock image and in ours (the firmware-volume HOB maps it at that size).
dxe_size () { awk -F'|' -v vol="$DXE_VOLUME" '/^ Volume / && index($6, vol) { gsub(/ /, "", $4); print $4; exit }' "$1"; }
cp "$STOCK" "$work/stock.fd"
(cd "$work" && UEFIExtract stock.fd report >/dev/null 2>&1)
stock_size=$(dxe_size "$work/stock.fd.report.txt")
[ -n "$stock_size" ] || fail "no DXE volume $DXE_VOLUME in UEFIExtract's report of $STOCK"
[ "$(dxe_size "$report")" = "$stock_size" ] \
  || fail "the DXE volume is not $stock_size bytes (hex) as in $STOCK: $(grep "$DXE_VOLUME" "$report")"
# The last two files of the DXE volume (files there are at depth 6), then its free space.
tail_rows=$(awk -F'|' -v vol="$DXE_VOLUME" '
  index($0, vol) && /^ Volume / { inside = 1; next }
  inside && /^ Volume / { inside = 0 }
  inside && $6 ~ /^ ------ / && $1 ~ /^ (File|Free space)/ {
    row = $1; for (i = 6; i <= NF; i++) row = row "|" $i
    gsub(/ +\|/, "|", row); gsub(/\| +/, "|", row); gsub(/^ +| +$/, "", row); print row
  }
' "$report" | tail -3)
want_rows="File|------ $PROVIDER_GUID|TestHiiProvider
File|------ $QUORLANE_GUID|Quorlane
Free space|------ Volume free space"
[ "$tail_rows" = "$want_rows" ] || fail "end of the DXE volume:"$'\n'"$tail_rows"$'\n'"wanted:"$'\n'"$want_rows"

dxe_dir=$(find "$work/fw.fd.dump" -type d -name "0 $DXE_VOLUME" | head -1)
[ -n "$dxe_dir" ] || { echo "FAIL: no dump of the DXE volume"; exit 1; }
for entry in "$PROVIDER_GUID|TestHiiProvider" "$QUORLANE_GUID|Quorlane"; do
  guid=${entry%|*} name=${entry#*|}
  dir=$(find "$dxe_dir" -maxdepth 1 -type d -name "* $name" | head -1)
  info="$dir/info.txt"
  [ -f "$info" ] || { fail "no dump of $name"; continue; }
  expect_line "$info" "File GUID: $guid" "$name"
  expect_line "$info" 'Type: 07h' "$name (DXE driver)"
  expect_line "$info" 'State: F8h' "$name (header and data valid, erase polarity 1)"
  grep -qx 'Header checksum: [0-9A-F]*h, valid' "$info" || fail "$name header checksum: $(grep 'Header checksum' "$info")"
  # shellcheck disable=SC2015 # all must hold, or the last runs
  grep -qx 'Data checksum: [0-9A-F]*h, valid' "$info" && ! grep -qx 'Data checksum: AAh, valid' "$info" \
    || fail "$name data checksum not a valid sum: $(grep 'Data checksum' "$info")"
done
cmp -s "$(find "$dxe_dir" -maxdepth 1 -type d -name '* Quorlane' | head -1)/0 PE32 image section/body.bin" "$build/Quorlane.efi" \
  || fail "the Quorlane file's PE32 section is not $build/Quorlane.efi"

# FvInsert --list against UEFIExtract: the same version string, Quorlane and
# the provider once each.
quorlane_dir=$(find "$dxe_dir" -maxdepth 1 -type d -name '* Quorlane' | head -1)
version=$(sed -n 's/^Version string: //p' "$quorlane_dir/"*" Version section/info.txt" 2>/dev/null)
[ -n "$version" ] || fail "UEFIExtract finds no version section in Quorlane's file"
"$tool" --list "$work/fw.fd" >"$work/list.txt" 2>"$work/list.err" || fail "--list: $(cat "$work/list.err")"
[ "$(grep -c "$QUORLANE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"$version\" build 0, depends on $EXPECTED_HII_SOURCE_GUID\$" "$work/list.txt")" -eq 1 ] \
  || fail "--list on Quorlane: $(grep "$QUORLANE_GUID" "$work/list.txt"), UEFIExtract read version '$version'"
[ "$(grep -c "$PROVIDER_GUID DRIVER [0-9]* bytes \"TestHiiProvider\", depends on TRUE\$" "$work/list.txt")" -eq 1 ] \
  || fail "--list on the provider: $(grep "$PROVIDER_GUID" "$work/list.txt")"

invalid=$(find "$work/fw.fd.dump" -name info.txt -exec grep -l 'invalid' {} +)
[ -z "$invalid" ] || fail "integrity fields reported invalid in: $invalid"
[ "$(find "$work/fw.fd.dump" -name info.txt -exec grep -h '^Checksum: [0-9A-F]*h, valid$' {} + | wc -l)" -ge 4 ] \
  || fail "fewer volume header checksums reported valid than the image has volumes"

# 4. Control: a corrupted compact-volume checksum (offset 0x32) must be reported.
cp "$work/fw.fd" "$work/bad.fd"
byte=$(od -An -tu1 -j 50 -N1 "$work/bad.fd" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the byte as an octal escape
printf "\\$(printf '%03o' $(((byte + 1) & 255)))" | dd of="$work/bad.fd" bs=1 seek=50 conv=notrunc status=none
(cd "$work" && UEFIExtract bad.fd >bad.txt 2>&1)
grep -q 'Checksum: [0-9A-F]*h, invalid' "$work/bad.fd.dump/0 $COMPACT_VOLUME/info.txt" 2>/dev/null \
  || grep -qi 'invalid' "$work/bad.txt" || fail "a corrupted volume checksum went unreported by UEFIExtract"
"$tool" --in "$work/bad.fd" --out "$work/bad-out.fd" "$quorlane" 2>"$work/bad-err.txt" && fail "FvInsert took a corrupted image"
grep -q 'the header checksum does not hold' "$work/bad-err.txt" || fail "FvInsert on a corrupted image: $(cat "$work/bad-err.txt")"

if [ "$failures" -ne 0 ]; then
  echo "UEFIExtract messages:"; cat "$work/messages.txt"
  exit 1
fi
echo "PASS FvInsert on $(basename "$STOCK"): TestHiiProvider and Quorlane at the end of the DXE volume, state F8h, checksums valid, same bytes twice"
