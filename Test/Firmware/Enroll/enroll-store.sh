#!/bin/bash
# Makes the enrolled variable store: boots the Secure Boot firmware once on a
# fresh copy of Debian's empty store (setup mode) with the signed key
# enrolment application as \EFI\BOOT\BOOTX64.EFI and the authenticated lists
# beside it. The application sets db, KEK and PK, resets warm, and, started
# again under Secure Boot, checks SecureBoot 1 and SetupMode 0. Only then is
# that boot's store written to <store>, to be copied fresh for each boot.
#
#   enroll-store.sh <store> <work dir> <enrol app (signed)> <lists dir>
#
# Settings from the environment: OVMF_CODE (default: Debian's
# OVMF_CODE_4M.secboot.fd), QEMU_TIMEOUT (default 120), OVMF_DIR.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 <store> <work dir> <enrol app> <lists dir>" >&2
  exit 2
fi
store=$1
work=$2
app=$3
lists=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# shellcheck source=../../Qemu/ovmf-boot.sh
. "$root/Test/Qemu/ovmf-boot.sh"
readonly EXIT_PASS=3

export OVMF_CODE=${OVMF_CODE:-$OVMF_DIR/OVMF_CODE_4M.secboot.fd}
# The empty store, and the machine the Secure Boot builds need: SMM, and
# flash that only SMM code may write.
export OVMF_VARS_TEMPLATE=$OVMF_DIR/OVMF_VARS_4M.fd
export OVMF_MACHINE=q35,smm=on
export OVMF_QEMU_OPTIONS='-global driver=cfi.pflash01,property=secure,value=on'
for file in "$OVMF_CODE" "$OVMF_VARS_TEMPLATE" "$app" "$lists/PK.auth" "$lists/KEK.auth" "$lists/db.auth"; do
  [ -f "$file" ] || { echo "enroll-store.sh: $file is missing" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work/esp/EFI/BOOT"
work=$(cd "$work" && pwd)
cp "$app" "$work/esp/EFI/BOOT/BOOTX64.EFI"
cp "$lists/PK.auth" "$lists/KEK.auth" "$lists/db.auth" "$work/esp/"
rc=0
ovmf_boot "$work" "${QEMU_TIMEOUT:-120}" --debugcon || rc=$?
if [ "$rc" -ne "$EXIT_PASS" ] || ! grep -aq '^VERDICT PASS' "$work/debugcon.log"; then
  echo "enroll-store.sh: enrolment failed (QEMU exit $rc): $(grep -a 'FAIL' "$work/debugcon.log" 2>/dev/null | head -n 3 | paste -sd ';' -); see $work" >&2
  exit 1
fi
cp "$work/OVMF_VARS.fd" "$store.tmp"
mv "$store.tmp" "$store"
