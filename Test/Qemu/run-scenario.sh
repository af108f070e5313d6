#!/bin/bash
# Boots the Quorlane driver image once in QEMU/OVMF under one scenario of the
# test application, and judges the boot.
#
#   run-scenario.sh <scenario> <outdir> [argument ...]
#
# The arguments, if any, follow the scenario name on the line of
# \scenario.txt; the application hands them to the scenario as options.
#
# <outdir> is made afresh and holds, after the boot:
#   esp/            the ESP the machine booted: \EFI\BOOT\BOOTX64.EFI (the test
#                   application), \Quorlane.efi, \scenario.txt
#   OVMF_VARS.fd    this boot's copy of the variable store
#   debugcon.log    the application's report (SCENARIO, INFO, CHECK, VERDICT)
#   com1.log        what COM1 (0x3F8) received: firmware console and driver
#   com2.log        what COM2 (0x2F8) received
#   qemu.log        QEMU's own messages
#   status          QEMU's exit status and the boot's duration in seconds
#   com1.driver.txt, com2.driver.txt      the driver's text on each port
#   com1.expected.txt, com2.expected.txt  what Test/Qemu/expect/ says it must be
#
# Exits 0 only when the report holds "VERDICT PASS", QEMU ended through the
# exit device with the pass value, and the driver's text on COM1 and on COM2
# is exactly the expectation (Test/Qemu/com-text.sh); prints one line with
# the result, and a diff for each port whose text differs.
# Boots of different scenarios may run at the same time in different outdirs.
#
# Settings from the environment:
#   QUORLANE_EFI      driver image      (default: build/Quorlane.efi)
#   QEMU_TEST_APP     test application  (default: build/QemuTestApp.efi)
#   QEMU_TIMEOUT      hard limit of one boot in seconds (default: 60)
#   OVMF_DIR          where OVMF_CODE_4M.fd and OVMF_VARS_4M.fd are
#                     (default: /usr/share/OVMF)
#   OVMF_CODE         the firmware code image to boot (default:
#                     $OVMF_DIR/OVMF_CODE_4M.fd), e.g. one of build/firmware/
#   QEMU_COM_EXPECT   "skip" leaves the COM text unjudged (for `make run`,
#                     whose options have no fixed expectation)
set -euo pipefail

# The application writes 1 to isa-debug-exit for a pass and 2 for a failure;
# QEMU exits with (value << 1) | 1.
readonly EXIT_PASS=3
readonly EXIT_FAIL=5

if [ $# -lt 2 ]; then
  echo "usage: $0 <scenario> <outdir> [argument ...]" >&2
  exit 2
fi

scenario=$1
outdir=$2
shift 2

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=com-text.sh
. "$here/com-text.sh"
# shellcheck source=ovmf-boot.sh
. "$here/ovmf-boot.sh"
driver=${QUORLANE_EFI:-${QUORLANE_BUILD_DIR:-$root/build}/Quorlane.efi}
app=${QEMU_TEST_APP:-${QUORLANE_BUILD_DIR:-$root/build}/QemuTestApp.efi}
limit=${QEMU_TIMEOUT:-60}

inputs=$(ovmf_inputs) || exit 2
while read -r file; do
  if [ ! -f "$file" ]; then
    echo "FAIL $scenario: $file is missing (run make first)" >&2
    exit 2
  fi
done <<<"$driver"$'\n'"$app"$'\n'"$inputs"

outdir=$(ovmf_output_dir "$scenario" "$outdir") || exit 2

rm -rf "$outdir/esp"
rm -f "$outdir"/{debugcon,com1,com2,qemu}.log "$outdir/OVMF_VARS.fd" "$outdir/status" \
  "$outdir"/com{1,2}.{driver,expected}.txt "$outdir"/com{1,2}.expected.err
mkdir -p "$outdir/esp/EFI/BOOT"
cp "$app" "$outdir/esp/EFI/BOOT/BOOTX64.EFI"
cp "$driver" "$outdir/esp/Quorlane.efi"
printf '%s\n' "$scenario${*:+ $*}" >"$outdir/esp/scenario.txt"
# BDS finds BOOTX64.EFI on the first removable-media boot option and starts
# it at once.
rc=0
ovmf_boot "$outdir" "$limit" --debugcon || rc=$?
seconds=$(sed -n 's/^seconds //p' "$outdir/status")

verdict=$(grep -a -m1 -o 'VERDICT [A-Z]*' "$outdir/debugcon.log" 2>/dev/null || true)
failed=$(grep -a 'FAIL' "$outdir/debugcon.log" 2>/dev/null | grep -a '^CHECK' | head -3 | sed 's/^CHECK //' | paste -sd ';' - || true)

# The expectation is named after the whole line, as run-all.sh names folders.
line=$(printf '%s' "$scenario${*:+ $*}" | tr -c 'A-Za-z0-9._=+-' '_')
com_ok=1
com_report=
if [ "${QEMU_COM_EXPECT:-check}" != skip ]; then
  if ! com_report=$(com_check "$outdir" "$here/expect" "$line" "$scenario" "$root"); then
    com_ok=0
  fi
fi

if [ "$verdict" = "VERDICT PASS" ] && [ "$rc" -eq "$EXIT_PASS" ] && [ "$com_ok" -eq 1 ]; then
  echo "PASS $scenario${*:+ $*} (${seconds}s)"
  exit 0
fi

com_why="the driver's COM text differs from its expectation"
case $rc in
  "$EXIT_PASS")
    if [ "$verdict" = "VERDICT PASS" ]; then
      why=$com_why
      com_why=
    else
      why="exit status says pass but the report has ${verdict:-no verdict}"
    fi
    ;;
  "$EXIT_FAIL") why="${failed:-the application reported a failure}" ;;
  124 | 137) why="no end within ${limit}s (hang)${failed:+; $failed}" ;;
  0) why="plain power-off without the exit device${failed:+; $failed}" ;;
  *) why="QEMU exit status $rc: $(head -c 200 "$outdir/qemu.log" | tr '\n' ' ')" ;;
esac
if [ "$com_ok" -eq 0 ] && [ -n "$com_why" ]; then
  why="$why; and $com_why"
fi
echo "FAIL $scenario${*:+ $*} (${seconds}s): $why; see $outdir"
if [ -n "$com_report" ]; then
  printf '%s\n' "$com_report" | sed 's/^/  /'
fi
exit 1
