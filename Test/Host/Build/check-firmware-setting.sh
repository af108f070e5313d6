#!/bin/bash
# FIRMWARE=<path> as the Makefile reads it before anything is built:
#  - a path that names no file, or a folder, stops make with one line that
#    says why (a folder used to reach FvInsert and end in an uncaught
#    exception);
#  - `make run DISPATCH=1` boots an image that already holds Quorlane as it
#    is, one of build/firmware/ or a board's own, and puts Quorlane only into
#    one without it (FvInsert used to be asked to add it a second time, and
#    refused).
# The plan is read from `make -n`; the images come from `make` (build/).
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/folder"

failures=0
fail () {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# path|the line's words
for entry in "$work/folder|a folder, not a firmware image" "$work/absent.fd|no such firmware image"; do
  path=${entry%%|*}
  want=${entry#*|}
  # -n: were the check missing, make would only print what it would run.
  out=$(make --no-print-directory -n -C "$root" BUILD="$work/build" firmware FIRMWARE="$path" 2>&1)
  rc=$?
  lines=$(printf '%s\n' "$out" | grep -c .)
  if [ "$rc" -eq 0 ] || [ "$lines" -ne 1 ] || [[ $out != *"FIRMWARE=$path: $want"* ]]; then
    fail "FIRMWARE=$path: wanted one line saying '$want' and a failure, got status $rc: $out"
  fi
done
[ -e "$work/build" ] && fail "make wrote $work/build before refusing"

# A board's image with Quorlane in it, and one without.
stock=/usr/share/OVMF/OVMF_CODE_4M.fd
cp "$stock" "$work/plain.fd"
"$root/build/tools/FvInsert" --in "$stock" --out "$work/with-quorlane.fd" "$root/build/Quorlane.ffs" >/dev/null ||
  fail "FvInsert could not put build/Quorlane.ffs into $stock (run make first)"
# path|the image the account boots|whether make puts Quorlane in first
for entry in "$work/with-quorlane.fd|$work/with-quorlane.fd|no" "$work/plain.fd|custom/plain.fd|yes" \
  "build/firmware/debian/OVMF_CODE_4M.fd|debian/OVMF_CODE_4M.fd|no" \
  "$root/build/firmware/test/OVMF_CODE-probe.fd|test/OVMF_CODE-probe.fd|no"; do
  IFS='|' read -r path booted insert <<<"$entry"
  # Not the make that runs the tests: its command-line settings stay out.
  out=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -n -C "$root" BUILD="$root/build" run DISPATCH=1 \
    FIRMWARE="$path" 2>&1)
  planned=no
  [[ $out == *"--target firmware-custom"* ]] && planned=yes
  [[ $out == *"FIRMWARE='$booted' "*"Test/Qemu/account.sh"* ]] ||
    fail "make run DISPATCH=1 FIRMWARE=$path: the account does not boot $booted: $out"
  [ "$planned" = "$insert" ] || fail "make run DISPATCH=1 FIRMWARE=$path: Quorlane put in first: $planned, wanted $insert"
done

[ "$failures" -eq 0 ] || exit 1
echo "PASS FIRMWARE=: a folder and a missing path refused with one line; make run boots an image with Quorlane as it is"
