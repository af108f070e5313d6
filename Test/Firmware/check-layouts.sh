#!/bin/bash
# Reads back every test image of the PI layouts with FvInsert --list and with
# UEFIExtract (Debian's uefitool-cli, a parser this project did not write):
# the same volumes of the same sizes holding the same files in both
# (compare-uefiextract.py). Images:
#   - made: build/firmware/layouts/made/*.fd (MakeLayouts, one per layout),
#     which UEFIExtract must read without a message (top-level.fd aside: it
#     has no SEC volume, hence no volume top file);
#   - with Quorlane: build/firmware/layouts/*.fd, where both readers must find
#     the stand-in provider and Quorlane once each, the last files of the
#     DXE volume;
#   - Debian's own: the x86-64 OVMF builds of the machine's release and of
#     the other one (build/debian12 or build/debian13, which the firmware
#     build fetches), and the images of
#     ovmf-ia32, qemu-efi-aarch64 and qemu-efi-arm, which this run fetches
#     once into build/firmware-packages (debian-firmware-images.sh); into
#     these FvInsert must refuse Quorlane.ffs for its machine, with no output.
# Ends with "N passed, M failed"; exit status 1 when anything failed.
#
#   check-layouts.sh <work folder>      (make dispatch-test: build/dispatch/layouts)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORLANE_BUILD_DIR:-$root/build}
work=${1:?usage: $0 <work folder>}
tool=$build/tools/FvInsert
layouts=$build/firmware/layouts
uefiextract=$(command -v uefiextract || command -v UEFIExtract) || { echo "FAIL: no uefiextract or UEFIExtract (uefitool-cli)"; exit 1; }
for input in "$tool" "$build/Quorlane.ffs" "$build/guids/expected.sh" "$layouts/made/top-level.fd"; do
  [ -f "$input" ] || { echo "FAIL: $input is missing (make firmware-test builds it)"; exit 1; }
done
# shellcheck source=/dev/null
. "$build/guids/expected.sh"

rm -rf "$work"
mkdir -p "$work"
passed=0 failed=0
pass () { echo "PASS $*"; passed=$((passed + 1)); }
fail () { echo "FAIL $*"; failed=$((failed + 1)); }

# readback <name> <image> <messages allowed: none|any|<pattern>>: both
# readers; leaves $work/<name>.list and $work/<name>.fd.report.txt.
readback () {
  local name=$1 image=$2 allowed=$3 copy=$work/$1.fd problems
  cp "$image" "$copy"
  if ! (cd "$work" && "$uefiextract" "$name.fd" report >"$name.messages" 2>&1); then
    fail "$name: UEFIExtract refused it: $(head -n 3 "$work/$name.messages")"
    return 1
  fi
  if [ "$allowed" != any ] && grep -v -E -- "${allowed/#none/^$}" "$work/$name.messages" | grep -q .; then
    fail "$name: UEFIExtract reported: $(head -n 3 "$work/$name.messages")"
    return 1
  fi
  if ! "$tool" --list "$copy" >"$work/$name.list" 2>"$work/$name.err" && [ ! -s "$work/$name.list" ]; then
    fail "$name: FvInsert --list: $(cat "$work/$name.err")"
    return 1
  fi
  if ! problems=$(python3 "$here/compare-uefiextract.py" "$copy.report.txt" "$work/$name.list"); then
    fail "$name: the readers differ: $problems"
    return 1
  fi
  rm -f "$copy"
  return 0
}

for image in "$layouts"/made/*.fd; do
  name=made-$(basename "$image" .fd)
  allowed=none
  [ "$name" = made-top-level ] && allowed='not a single Volume Top File is found'
  readback "$name" "$image" "$allowed" && pass "$name: the same volumes and files in both readers"
done

for image in "$layouts"/*.fd; do
  name=$(basename "$image" .fd)
  allowed=none
  [ "$name" = top-level ] && allowed='not a single Volume Top File is found'
  readback "$name" "$image" "$allowed" || continue
  ours=$(grep -c -E "^ *($EXPECTED_TEST_HII_PROVIDER_FILE_GUID|$EXPECTED_QUORLANE_FILE_GUID) DRIVER" "$work/$name.list")
  theirs=$(grep -c -E "^ File .*-- ($EXPECTED_TEST_HII_PROVIDER_FILE_GUID|$EXPECTED_QUORLANE_FILE_GUID)" "$work/$name.fd.report.txt")
  last=$(grep -E '^ *[0-9A-F]{8}-' "$work/$name.list" | grep -v FFS_PAD | grep -B1 -m1 -E "^ *$EXPECTED_QUORLANE_FILE_GUID" | awk '{print $1}' | tr '\n' ' ')
  if [ "$ours" = 2 ] && [ "$theirs" = 2 ] && [ "$last" = "$EXPECTED_TEST_HII_PROVIDER_FILE_GUID $EXPECTED_QUORLANE_FILE_GUID " ]; then
    pass "$name: provider and Quorlane once each, in order, in both readers"
  else
    fail "$name: provider and Quorlane listed $ours times by FvInsert, $theirs by UEFIExtract (in order: $last)"
  fi
done

# Debian's x86-64 builds, this release's and the other release's (fetched
# by the firmware build into build/debian12 or build/debian13).
mapfile -t debian < <(find /usr/share/OVMF /usr/share/ovmf "$build/debian12/root" "$build/debian13/root" -name 'OVMF*.fd' ! -name '*VARS*' -type f 2>/dev/null | sort)
for image in "${debian[@]}"; do
  case $image in
    "$build"/debian1[23]/*) name=${image#"$build"/}; name=${name%%/*}-$(basename "$image" .fd) ;;
    *) name=debian-$(basename "$image" .fd) ;;
  esac
  readback "$name" "$image" any && pass "$name: the same volumes and files in both readers"
done

# Other machines' images: read back, and Quorlane refused for its machine.
if ! packages=$("$here/debian-firmware-images.sh" "$build/firmware-packages"); then
  fail "the firmware packages of other machines could not be fetched"
else
  mapfile -t others < <(find "$packages" -name '*.fd' ! -name '*VARS*' -type f | sort)
  [ "${#others[@]}" -ge 4 ] || fail "only ${#others[@]} images in $packages"
  for image in "${others[@]}"; do
    package=${image#"$packages"/}
    name=${package%%_*}-$(basename "$image" .fd)
    readback "$name" "$image" any || continue
    "$tool" --in "$image" --out "$work/$name-quorlane.fd" "$build/Quorlane.ffs" >/dev/null 2>"$work/$name.refusal"
    status=$?
    if [ "$status" = 1 ] && [ ! -e "$work/$name-quorlane.fd" ] &&
      grep -q -E "Quorlane is x86-64; this image's DXE core is (IA32|AArch64|Arm)$" "$work/$name.refusal"; then
      pass "$name: read back alike; $(sed 's/.*: Quorlane/Quorlane/' "$work/$name.refusal")"
    else
      fail "$name: FvInsert took Quorlane or said otherwise (status $status): $(cat "$work/$name.refusal")"
    fi
  done
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
