#!/bin/bash
# Boots the built firmware (OVMF_CODE, default build/firmware/OVMF_CODE.fd)
# into OVMF's UEFI Shell (the ESP has no \EFI\BOOT\BOOTX64.EFI) and checks
# from the Shell's own commands what the dispatcher made of Quorlane:
#   dh -p <second GUID>      one handle, carrying that protocol alone
#   dh -p <debug mask GUID>  one handle: Quorlane's image, loaded from
#                            FvFile(<Quorlane's file GUID>)
#   dh -v -p ...             the second GUID's interface is the provider's,
#                            and the image offers no Unload function
# Debian 12's Shell prints the image's FilePath and Unload lines under
# dh -v; Debian 13's prints neither, but names FvFile(<GUID>) on the
# handle's own line: the checks take what the Shell shows.
#   DebugMask                the tool lists Quorlane alone, by the UI name
#                            of its firmware file, at level 0
#
#   shell-dispatched.sh <outdir>
#
# <outdir> gets the ESP (startup.nsh, DebugMask.efi), the captures and
# transcript.txt (COM1 without ANSI escapes and CRs).
set -uo pipefail

# shellcheck source=../Integration/shell-steps.sh
. "$(dirname "$0")/../Integration/shell-steps.sh"
shell_usage 1 "<outdir>" "$@" || exit 2
export OVMF_CODE=${OVMF_CODE:-${QUORLANE_BUILD_DIR:-$root/build}/firmware/OVMF_CODE.fd}

guids=${QUORLANE_BUILD_DIR:-$root/build}/guids/expected.sh
shell_inputs shell-dispatched "run make firmware first" "${QUORLANE_BUILD_DIR:-$root/build}/DebugMask.efi" "$guids" || exit 2
# shellcheck source=/dev/null
. "$guids"
readonly SECOND_GUID=$EXPECTED_HII_SECOND_GUID SOURCE_GUID=$EXPECTED_HII_SOURCE_GUID
readonly MASK_GUID=$EXPECTED_DEBUG_MASK_PROTOCOL_GUID FILE_GUID=$EXPECTED_QUORLANE_FILE_GUID

outdir=$(ovmf_output_dir shell-dispatched "$1") || exit 2
rm -rf "$outdir/esp"
rm -f "$outdir"/{com1,com2,qemu}.log "$outdir/transcript.txt" "$outdir/OVMF_VARS.fd" "$outdir/status"
mkdir -p "$outdir/esp"
cp "${QUORLANE_BUILD_DIR:-$root/build}/DebugMask.efi" "$outdir/esp/"

steps=(
  "second|dh -p $SECOND_GUID"
  "second-verbose|dh -v -p $SECOND_GUID"
  "source-verbose|dh -v -p $SOURCE_GUID"
  "mask|dh -p $MASK_GUID"
  "mask-verbose|dh -v -p $MASK_GUID"
  "tool|DebugMask"
)
shell_run "$outdir" "$limit" "${steps[@]}"
seconds=$shell_seconds

# dh lists one handle per line as "<index>: <protocol> ...".
handles () {
  shell_output "$1" | grep -E "^ *[0-9A-F]+: " 
}
# The interface address dh -v prints after a protocol's GUID.
interface_of () {  # <step> <GUID>
  shell_output "$1" | grep -o "$2([0-9A-F]*)" | head -1 | sed 's/.*(\(.*\))/\1/'
}

second=$(handles second)
[ "$(printf '%s\n' "$second" | grep -c .)" -eq 1 ] || fail "dh -p $SECOND_GUID: wanted one handle, got '$second'"
printf '%s\n' "$second" | grep -qE "^ *[0-9A-F]+: $SECOND_GUID *\$" || fail "the second GUID's handle carries more: '$second'"

mask=$(handles mask)
[ "$(printf '%s\n' "$mask" | grep -c .)" -eq 1 ] || fail "dh -p $MASK_GUID: wanted one handle, got '$mask'"
printf '%s\n' "$mask" | grep -q "LoadedImage(Quorlane)" || fail "the debug mask is not on Quorlane's image: '$mask'"
if [ -n "$second" ] && [ "${second%%:*}" = "${mask%%:*}" ]; then
  fail "the second GUID is on Quorlane's image handle ${mask%%:*}"
fi

verbose=$(shell_output mask-verbose)
if grep -q "FilePath\.*: " <<<"$verbose"; then
  grep -q "FilePath\.*: FvFile($FILE_GUID)\$" <<<"$verbose" || fail "Quorlane's image was not loaded from firmware file $FILE_GUID: '$(grep FilePath <<<"$verbose")'"
else
  handles mask-verbose | grep -q "FvFile($FILE_GUID)" || fail "Quorlane's image was not loaded from firmware file $FILE_GUID: '$(handles mask-verbose)'"
fi
unload="no Unload"
if grep -q "Unload\.*: " <<<"$verbose"; then
  grep -q "Unload\.*: 0 *\$" <<<"$verbose" || fail "Quorlane's image has an Unload function: '$(grep 'Unload\.' <<<"$verbose")'"
else
  unload="Unload not shown by this Shell"
fi

provided=$(interface_of source-verbose "$SOURCE_GUID")
republished=$(interface_of second-verbose "$SECOND_GUID")
# shellcheck disable=SC2015 # all must hold, or the last runs
[ -n "$provided" ] && [ "$provided" = "$republished" ] \
  || fail "the second GUID's interface '${republished:-none}' is not the provider's '${provided:-none}'"

# A fresh QEMU CMOS and OVMF's HOB list give the level 0.
listed=$(shell_output tool)
# A dispatched module is listed by its firmware file's UI name.
# shellcheck disable=SC2015 # all must hold, or the last runs
[ "$(grep -c '  Handle ' <<<"$listed")" -eq 1 ] && grep -qE '^Quorlane  Handle [0-9A-F]+  mask 0x00000000' <<<"$listed" \
  || fail "DebugMask: wanted Quorlane alone, by its UI name, at mask 0x00000000, got '$listed'"

if [ "$failures" -ne 0 ]; then
  echo "FAIL shell-dispatched (${seconds}s): $failures check(s) failed; see $transcript"
  exit 1
fi
echo "PASS shell-dispatched (${seconds}s): dh -p finds the second GUID alone on one handle with the provider's interface, the debug mask on Quorlane's image from FvFile($FILE_GUID), $unload"
