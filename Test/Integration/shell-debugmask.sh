#!/bin/bash
# Boots OVMF into its built-in UEFI Shell (the ESP has no \EFI\BOOT\BOOTX64.EFI)
# and drives the DebugMask tool from startup.nsh: first with no handle
# carrying the debug mask protocol, then after loading a stand-in HII
# provider and the Quorlane driver, listing, setting, reading back, and the
# tool's error paths; then the next boot's CMOS settings (-level, -baud),
# byte 0x6F (its other bits kept) and the level bytes 0x7A..0x7D read back
# by the Shell's own mm, not by the tool under test. The Shell's console goes to COM1; the transcript is
# read back from that capture.
#
#   shell-debugmask.sh <outdir>
#
# <outdir> is made afresh and holds, after the boot:
#   esp/            the ESP: startup.nsh, DebugMask.efi and its DebugMask.man, TestHiiProvider.efi, Quorlane.efi
#   OVMF_VARS.fd    this boot's copy of the variable store
#   com1.log        COM1 as captured: firmware and Shell console, driver output
#   com2.log        COM2 (driver output only)
#   transcript.txt  com1.log without ANSI escapes and CRs
#   qemu.log        QEMU's own messages
#   status          QEMU's exit status and the boot's duration in seconds
#
# The driver publishes the debug mask protocol on its image handle whenever
# it loads, so every listing and setting check runs: a driver without the
# protocol fails them (the list step then shows the "no handle" line).
#
# Settings from the environment:
#   QEMU_TIMEOUT   hard limit of the boot in seconds (default: 90)
#   OVMF_DIR       where OVMF_CODE_4M.fd and OVMF_VARS_4M.fd are (default: /usr/share/OVMF)
set -uo pipefail

readonly USAGE='usage: DebugMask [<module> <mask>] | [-level <level>] [-baud <rate>] | -?'
# A level is shown with the names of its bits.
readonly ALL_NAMES='(ERROR INIT WARN LOAD FS POOL PAGE INFO DISPATCH VARIABLE BM BLKIO NET UNDI LOADFILE EVENT GCD CACHE VERBOSE)'
# QEMU's CMOS starts at 0; the test then puts 0xF9 into byte 0x6F (baud bits 0,
# every other bit set), which a write of the baud bits must keep.
readonly NEXT_BOOT_FRESH='Next boot: level 0x00000000  baud 115200'
# The Shell's %lasterror% shows a status without its error bit.
# A value the tool does not take is Invalid Parameter, as for the Shell's own commands.
readonly RC_OK=0x0 RC_USAGE=0x2 RC_BAD_VALUE=0x2 RC_NO_MODULE=0xE RC_NO_HANDLE=0x13

# shellcheck source=shell-steps.sh
. "$(dirname "$0")/shell-steps.sh"
shell_usage 1 "<outdir>" "$@" || exit 2
build=${QUORLANE_BUILD_DIR:-$root/build}

shell_inputs shell-debugmask "run make first" \
  "$build/Quorlane.efi" "$build/DebugMask.efi" "$build/DebugMask.man" "$build/TestHiiProvider.efi" \
  "$build/guids/expected.sh" || exit 2
# shellcheck source=/dev/null
. "$build/guids/expected.sh"
readonly MASK_GUID=$EXPECTED_DEBUG_MASK_PROTOCOL_GUID
readonly NO_HANDLE="DebugMask: no handle carries the debug mask protocol ($MASK_GUID); is the driver loaded?"
# The level names, one entry a line in the one list the tool and its help are made from.
readonly LEVELS_HEADER=$root/Base/Include/Library/DebugMessageLevels.h
mapfile -t LEVEL_NAMES < <(sed -n 's/^  Level (\([A-Z]*\), 0x[0-9A-F]*) *\\\{0,1\}$/\1/p' "$LEVELS_HEADER")
entries=$(grep -o 'Level ([A-Z]*, 0x' "$LEVELS_HEADER" | wc -l)
if [ "$entries" -eq 0 ] || [ "${#LEVEL_NAMES[@]}" -ne "$entries" ]; then
  echo "shell-debugmask: $LEVELS_HEADER: ${#LEVEL_NAMES[@]} of $entries level entries stand one a line" >&2
  exit 2
fi
LEVEL_LIST=$(printf '%s, ' "${LEVEL_NAMES[@]}")
readonly LEVEL_LIST=${LEVEL_LIST%, }

outdir=$(ovmf_output_dir shell-debugmask "$1") || exit 2

rm -rf "$outdir/esp"
rm -f "$outdir"/{com1,com2,qemu}.log "$outdir/transcript.txt" "$outdir/OVMF_VARS.fd" "$outdir/status"
mkdir -p "$outdir/esp"
cp "$build/Quorlane.efi" "$build/DebugMask.efi" "$build/DebugMask.man" "$build/TestHiiProvider.efi" "$outdir/esp/"

# Each step: a marker line, the command, and its %lasterror%.
steps=(
  "none|DebugMask"
  "preset-index|mm 70 6F -IO -w 1 -n"
  "preset-byte|mm 71 F9 -IO -w 1 -n"
  "load-provider|load TestHiiProvider.efi"
  "load-driver|load Quorlane.efi"
  "list|DebugMask"
  "set|DebugMask quorlane ERROR,WARN,LOAD,INFO"
  "list-again|DebugMask"
  "set-wide|DebugMask Quorlane.efi 0x1FFFFFFFF"
  "dh-number|DebugMask 45 0x1"
  "bad-pointer|DebugMask 0x1000 0x1"
  "bad-hex|DebugMask Quorlane 0xZZ"
  "bad-names|DebugMask Quorlane ERROR,NOISE"
  "bad-wide-decimal|DebugMask Quorlane 18446744073709551616"
  "bad-wide-hex|DebugMask Quorlane 0x10000000000000000"
  "too-few|DebugMask Quorlane"
  "too-many|DebugMask Quorlane 1 2"
  "list-after-errors|DebugMask"
  "dh|dh -p $MASK_GUID"
  "help|DebugMask -?"
  "nb-upper|DebugMask -LEVEL 5"
  "nb-unknown|DebugMask -verbose 1"
  "nb-names|DebugMask -level error,warn,info -baud 9600"
  "nb-both|DebugMask -level 0x80000046 -baud 57600"
  "nb-baud|DebugMask -baud 19200"
  "nb-level|DebugMask -level 70"
  "nb-baud-first|DebugMask -baud 57600 -level 0x87654321"
  "nb-bad-baud|DebugMask -baud 38400"
  "nb-bad-level|DebugMask -level 0x100000000 -baud 9600"
  "nb-twice|DebugMask -level 1 -level 2"
  "nb-no-value|DebugMask -baud"
  "nb-list|DebugMask"
  "nb-board-bits|mm 70 6F -IO -w 1 -n"
  "nb-board-byte|mm 71 -IO -w 1 -n"
  "nb-level-index-0|mm 70 7A -IO -w 1 -n"
  "nb-level-byte-0|mm 71 -IO -w 1 -n"
  "nb-level-index-1|mm 70 7B -IO -w 1 -n"
  "nb-level-byte-1|mm 71 -IO -w 1 -n"
  "nb-level-index-2|mm 70 7C -IO -w 1 -n"
  "nb-level-byte-2|mm 71 -IO -w 1 -n"
  "nb-level-index-3|mm 70 7D -IO -w 1 -n"
  "nb-level-byte-3|mm 71 -IO -w 1 -n"
)
shell_run "$outdir" "$limit" "${steps[@]}"
seconds=$shell_seconds
# The listing shows the next-boot line even when no module carries the protocol.
shell_expect none "$RC_NO_HANDLE" "$NO_HANDLE"$'\n'"$NEXT_BOOT_FRESH"
for image in TestHiiProvider Quorlane; do
  step=load-provider
  [ "$image" = Quorlane ] && step=load-driver
  shell_output "$step" | grep -qx "Image 'FS0:\\\\$image.efi' loaded at [0-9A-F]* - Success" \
    || fail "$step: no success line: '$(shell_output "$step")'"
done
if grep -aq '^ASSERT ' "$transcript" "$outdir/com2.log" 2>/dev/null; then
  fail "the driver reported an assertion: $(grep -ah '^ASSERT ' "$transcript" "$outdir/com2.log" | head -2)"
fi

# The driver loaded from FS0 is listed by its image's file name, with its
# handle value; the tool numbers nothing of its own.
line=$(shell_output list)
handle=$(printf '%s\n' "$line" | sed -n '1s/^Quorlane\.efi  Handle \([0-9A-F]\{1,16\}\)  mask 0x[0-9A-F]\{8,16\}\( ([A-Z ]*)\)\{0,1\}$/\1/p')
if [ -z "$handle" ] || [ "$(printf '%s\n' "$line" | sed 1d)" != "$NEXT_BOOT_FRESH" ]; then
  fail "list: wanted 'Quorlane.efi  Handle <hex>  mask 0x<hex>' and '$NEXT_BOOT_FRESH', got '$line'"
  handle=UNKNOWN
fi
[ "$(shell_status list)" = "$RC_OK" ] || fail "list: status $(shell_status list)"

# Taken by name in any case, with or without ".efi"; the mask by level names.
shell_expect set "$RC_OK" "Quorlane.efi  Handle $handle  mask 0x80000046 (ERROR WARN LOAD INFO)"
shell_expect list-again "$RC_OK" "Quorlane.efi  Handle $handle  mask 0x80000046 (ERROR WARN LOAD INFO)"$'\n'"$NEXT_BOOT_FRESH"
shell_expect set-wide "$RC_OK" "Quorlane.efi  Handle $handle  mask 0xFFFFFFFF $ALL_NAMES"$'\n'"DebugMask: asked for 0x1FFFFFFFF, the module keeps 0xFFFFFFFF"
# A number dh shows is no handle value.
shell_expect dh-number "$RC_NO_MODULE" "DebugMask: no module '45': give a name or handle value as DebugMask lists them"
shell_expect bad-pointer "$RC_NO_MODULE" "DebugMask: no module '0x1000': give a name or handle value as DebugMask lists them"
# The failed calls changed nothing.
shell_expect list-after-errors "$RC_OK" "Quorlane.efi  Handle $handle  mask 0xFFFFFFFF $ALL_NAMES"$'\n'"$NEXT_BOOT_FRESH"
# Next-boot settings go to CMOS only: the running driver's mask stays.
shell_expect nb-list "$RC_OK" "Quorlane.efi  Handle $handle  mask 0xFFFFFFFF $ALL_NAMES"$'\n''Next boot: level 0x87654321 (ERROR INIT PAGE VARIABLE NET UNDI CACHE VERBOSE)  baud 57600'

# The Shell's own view agrees: one handle with the protocol, Quorlane's image.
dh_lines=$(shell_output dh | grep -c "$MASK_GUID.*LoadedImage(")
[ "$dh_lines" -eq 1 ] || fail "dh -p: $dh_lines handles with the protocol, wanted 1: '$(shell_output dh)'"
shell_output dh | grep -q 'LoadedImage(\\Quorlane.efi)' || fail "dh -p: the handle is not Quorlane's image: '$(shell_output dh)'"
# The mask is read before any handle is looked for: the same errors either way.
readonly BAD_MASK_HINT='give 0x-prefixed hex or decimal, at most 64 bits, or level names'
shell_expect bad-hex "$RC_BAD_VALUE" "DebugMask: bad mask '0xZZ': $BAD_MASK_HINT"
shell_expect bad-names "$RC_BAD_VALUE" "DebugMask: bad mask 'ERROR,NOISE': not a number, nor level names joined by ',' or '|': give $LEVEL_LIST (any case)"
shell_expect bad-wide-decimal "$RC_BAD_VALUE" "DebugMask: bad mask '18446744073709551616': $BAD_MASK_HINT"
shell_expect bad-wide-hex "$RC_BAD_VALUE" "DebugMask: bad mask '0x10000000000000000': $BAD_MASK_HINT"
shell_expect too-few "$RC_USAGE" "$USAGE"
# Next-boot settings: each change read back from CMOS; refused values write nothing.
# The Shell answers -? itself, from DebugMask.man beside the tool: the
# version, the forms, every option. A word with a dash first is an option,
# never a handle, so unknown ones get the usage.
shell_output help | head -1 | grep -qx 'DebugMask [0-9]*\.[0-9]*\.[0-9]* - the debug masks .*' || fail "help: no version line: '$(shell_output help)'"
for option in '<module>' '<mask>' '-level <level>' '-baud <rate>'; do
  shell_output help | grep -q "^  $option  *[a-z0-9]" || fail "help: no line for $option: '$(shell_output help)'"
done
# Every name the one list holds, in the help the build made from it.
for name in "${LEVEL_NAMES[@]}"; do
  shell_output help | grep -qw -- "$name" || fail "help: level name $name missing: '$(shell_output help)'"
done
[ "$(shell_status help)" = "$RC_OK" ] || fail "help: status $(shell_status help)"
shell_expect nb-upper "$RC_USAGE" "$USAGE"
shell_expect nb-unknown "$RC_USAGE" "$USAGE"
shell_expect nb-names "$RC_OK" 'Next boot: level 0x80000042 (ERROR WARN INFO)  baud 9600'
shell_expect nb-both "$RC_OK" 'Next boot: level 0x80000046 (ERROR WARN LOAD INFO)  baud 57600'
shell_expect nb-baud "$RC_OK" 'Next boot: level 0x80000046 (ERROR WARN LOAD INFO)  baud 19200'
shell_expect nb-level "$RC_OK" 'Next boot: level 0x00000046 (WARN LOAD INFO)  baud 19200'
shell_expect nb-baud-first "$RC_OK" 'Next boot: level 0x87654321 (ERROR INIT PAGE VARIABLE NET UNDI CACHE VERBOSE)  baud 57600'
shell_expect nb-bad-baud "$RC_BAD_VALUE" "DebugMask: bad baud rate '38400': give 115200, 57600, 19200 or 9600"
shell_expect nb-bad-level "$RC_BAD_VALUE" "DebugMask: bad level '0x100000000': give 0x-prefixed hex or decimal, at most 32 bits"
shell_expect nb-twice "$RC_USAGE" "$USAGE"
shell_expect nb-no-value "$RC_USAGE" "$USAGE"
# Byte 0x6F as the Shell's own mm reads it: 0xF9 with bits 2:1 = 1 (57600).
shell_expect nb-board-byte "$RC_OK" '0xFB'
# The level bytes 0x7A..0x7D, least significant first, as mm reads them: what
# DebugMask reads back proves nothing about where it wrote.
byte=0
for want in 0x21 0x43 0x65 0x87; do
  shell_expect "nb-level-byte-$byte" "$RC_OK" "$want"
  byte=$((byte + 1))
done
shell_expect too-many "$RC_USAGE" "$USAGE"

if [ "$failures" -ne 0 ]; then
  echo "FAIL shell-debugmask (${seconds}s): $failures check(s) failed; see $transcript"
  exit 1
fi
echo "PASS shell-debugmask (${seconds}s): no-handle path, load, listing and setting, usage, next-boot settings"
