#!/bin/bash
# Reads build/QuorlaneTest.fv back with UEFIExtract (Debian's uefitool-cli),
# a firmware parser written elsewhere, and checks that it finds Quorlane's
# firmware file as the DXE dispatcher would: our file GUID, type DXE driver,
# valid header, volume checksums and data checksum (the file-checksum
# attribute set: a sum over the data, not the fixed value), and the four
# sections (the PE32 image that is build/Quorlane.efi, the UI name
# "Quorlane", the version section with the project's version and build
# number 0, the dependency on the HII provider's GUID). Copies with a
# corrupted header checksum and with one flipped byte of the PE image must
# make UEFIExtract complain, so the checks above cannot pass on silence.
#
#   check-ffs-uefiextract.sh <builddir> <version>   (make builds the inputs there)
set -uo pipefail

readonly FFS2_GUID=8C8CE578-8A3D-4F1C-9935-896185C32DD3
# The one note UEFIExtract prints for any volume that is not a whole flash
# image: only the volume at the top of flash carries a Volume Top File.
readonly VTF_NOTE='parse: not a single Volume Top File is found, the image may be corrupted'

build=${1:?usage: $0 <builddir> <version>}
version=${2:?usage: $0 <builddir> <version>}
volume=$build/QuorlaneTest.fv
ffs=$build/Quorlane.ffs
image=$build/Quorlane.efi

. "$(dirname "$0")/uefiextract-checks.sh"
require_inputs "$volume" "$ffs" "$image" "$build/guids/expected.sh"
# shellcheck source=/dev/null
. "$build/guids/expected.sh"
readonly FILE_GUID=$EXPECTED_QUORLANE_FILE_GUID HII_SOURCE_GUID=$EXPECTED_HII_SOURCE_GUID

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$volume" "$work/vol.fv"
(cd "$work" && UEFIExtract vol.fv >messages.txt 2>&1)
echo "UEFIExtract exit status $?" >>"$work/messages.txt"

# 1. No parser message but the top-of-flash note.
unexpected=$(grep -vxF -e "$VTF_NOTE" -e 'UEFIExtract exit status 0' "$work/messages.txt")
[ -z "$unexpected" ] || fail "UEFIExtract reported: $unexpected"

# 2. The report: one volume, one file, four sections in order, free space.
report=$work/vol.fv.report.txt
[ -f "$report" ] || { echo "FAIL: no report from UEFIExtract"; cat "$work/messages.txt"; exit 1; }
rows=$(sed 1d "$report" | awk -F'|' '{ for (i = 1; i <= NF; i++) { gsub(/^ +| +$/, "", $i) } print $1 "|" $2 "|" $NF }')
want_rows="Image|UEFI|UEFI image
Volume|FFSv2|- $FFS2_GUID
File|DXE driver|Quorlane
Section|PE32 image|--- PE32 image section
Section|UI|--- UI section
Section|Version|--- Version section
Section|DXE dependency|--- DXE dependency section
Free space||-- Volume free space"
[ "$rows" = "$want_rows" ] || fail "report rows differ:"$'\n'"$rows"$'\n'"wanted:"$'\n'"$want_rows"
grep -q "| -- $FILE_GUID | Quorlane\$" "$report" || fail "report: no file named $FILE_GUID"

# 3. The dump: integrity bytes, type, state, section contents.
dump="$work/vol.fv.dump/0 $FFS2_GUID"
file_dir="$dump/0 Quorlane"
vol_info="$dump/info.txt"
file_info="$file_dir/info.txt"
for info in "$vol_info" "$file_info"; do
  [ -f "$info" ] || { echo "FAIL: no $info"; exit 1; }
done
expect_line "$vol_info" 'Signature: _FVH' volume
expect_line "$vol_info" 'Revision: 2' volume
expect_line "$vol_info" 'Erase polarity: 1' volume
grep -qx 'Checksum: [0-9A-F]*h, valid' "$vol_info" || fail "volume header checksum not valid: $(grep Checksum "$vol_info")"
expect_line "$file_info" "File GUID: $FILE_GUID" file
expect_line "$file_info" 'Type: 07h' file
expect_line "$file_info" 'State: F8h' "file (header and data valid, erase polarity 1)"
grep -qx 'Header checksum: [0-9A-F]*h, valid' "$file_info" || fail "file header checksum not valid: $(grep 'Header checksum' "$file_info")"
expect_line "$file_info" 'Attributes: 40h' "file (FFS_ATTRIB_CHECKSUM)"
# shellcheck disable=SC2015 # all must hold, or the last runs
grep -qx 'Data checksum: [0-9A-F]*h, valid' "$file_info" && ! grep -qx 'Data checksum: AAh, valid' "$file_info" \
  || fail "file data checksum not a valid sum: $(grep 'Data checksum' "$file_info")"

pe="$file_dir/0 PE32 image section"
expect_line "$pe/info.txt" 'Subsystem: 000Bh' "PE32 section (boot-service driver)"
cmp -s "$pe/body.bin" "$image" || fail "PE32 section body is not $image"
expect_line "$file_dir/1 UI section/info.txt" 'Text: Quorlane' "UI section"
expect_line "$file_dir/2 Version section/info.txt" "Version string: $version" "version section"
expect_line "$file_dir/2 Version section/info.txt" 'Build number: 0' "version section"
depex="$file_dir/3 DXE dependency section/info.txt"
parsed=$(sed -n '/^Parsed expression:/,$p' "$depex" 2>/dev/null | sed 1d)
[ "$parsed" = "PUSH $HII_SOURCE_GUID"$'\n'"END" ] || fail "dependency expression is '$parsed'"

# 4. The volume wraps this very build/Quorlane.ffs: the bytes at the first
#    file offset are the .ffs, but for the state byte (24th, 0xF8 for 0x07).
diffs=$(cmp -l -n "$(stat -c %s "$ffs")" -i 72:0 "$volume" "$ffs" 2>&1 | tr -s ' ' | sed 's/^ //')
[ "$diffs" = "24 370 7" ] || fail "volume's file differs from $ffs: $diffs"

# 5. Control: UEFIExtract must notice a wrong header checksum (offset 72+16).
cp "$volume" "$work/bad.fv"
byte=$(od -An -tu1 -j 88 -N1 "$work/bad.fv" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the byte as an octal escape
printf "\\$(printf '%03o' $(((byte + 1) & 255)))" | dd of="$work/bad.fv" bs=1 seek=88 conv=notrunc status=none
(cd "$work" && UEFIExtract bad.fv report >bad.txt 2>&1)
grep -q 'invalid header checksum' "$work/bad.txt" || fail "a corrupted header checksum went unreported: $(cat "$work/bad.txt")"

# 6. Control: one flipped byte of the PE image (the file's data, 0x100 in)
#    must fail the data checksum.
cp "$volume" "$work/flip.fv"
byte=$(od -An -tu1 -j 256 -N1 "$work/flip.fv" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the byte as an octal escape
printf "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$work/flip.fv" bs=1 seek=256 conv=notrunc status=none
(cd "$work" && UEFIExtract flip.fv report >flip.txt 2>&1)
grep -q 'invalid data checksum' "$work/flip.txt" || fail "a flipped image byte went unreported: $(cat "$work/flip.txt")"

if [ "$failures" -ne 0 ]; then
  echo "UEFIExtract messages:"; cat "$work/messages.txt"
  exit 1
fi
echo "PASS UEFIExtract: file $FILE_GUID, DXE driver, PE32 + UI \"Quorlane\" + DXE dependency on $HII_SOURCE_GUID, checksums valid"
