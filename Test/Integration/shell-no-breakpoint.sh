#!/bin/bash
# A driver built with DEBUG_PROPERTY_MASK=0x0F (assertions reported, no
# breakpoint), loaded from OVMF's UEFI Shell with no HII provider: the failed
# lookup's assertion line goes out on both COM ports, `load` comes back with
# the entry's Not Found, and the Shell goes on with the next command. (With
# the default mask 0x1F the breakpoint lands in OVMF's exception handler,
# which prints a register dump and stops the boot.)
#
#   shell-no-breakpoint.sh <outdir> <driver image built with DEBUG_PROPERTY_MASK=0x0F>
#
# <outdir> is made afresh and holds the ESP, com1.log, com2.log, qemu.log,
# status and transcript.txt (see shell-steps.sh).
#
# Settings from the environment:
#   QEMU_TIMEOUT   hard limit of the boot in seconds (default: 90)
#   OVMF_DIR       where OVMF_CODE_4M.fd and OVMF_VARS_4M.fd are (default: /usr/share/OVMF)
set -uo pipefail

# shellcheck source=shell-steps.sh
. "$(dirname "$0")/shell-steps.sh"
shell_usage 2 "<outdir> <driver image>" "$@" || exit 2
driver=$2
# shellcheck source=../Qemu/com-text.sh
. "$root/Test/Qemu/com-text.sh"

shell_inputs shell-no-breakpoint "run make first" "$driver" || exit 2
rm -rf "$1"
outdir=$(ovmf_output_dir shell-no-breakpoint "$1") || exit 2
mkdir -p "$outdir/esp"
cp "$driver" "$outdir/esp/Quorlane.efi"

# The driver's whole report without the provider, as the QEMU scenario
# provider-absent expects it (CMOS level 0: the assertion line alone).
assert_line=$(com_expected_text "$root/Test/Qemu/expect/provider-absent.expected-com.txt" "$root") || {
  echo "FAIL shell-no-breakpoint: no expectation in Test/Qemu/expect/provider-absent.expected-com.txt" >&2
  exit 2
}
not_found="Image 'FS0:\\Quorlane.efi' error in StartImage: Not Found"

shell_run "$outdir" "$limit" \
  "load|load Quorlane.efi" \
  "next|ver"

# A command that sets %lasterror% itself (echo does not).
[ "$(shell_status next)" = 0x0 ] || fail "next: status '$(shell_status next)', wanted 0x0"
shell_output next | grep -q '^UEFI Interactive Shell' || fail "next: ver printed '$(shell_output next)'"
[ "$(shell_output load)" = "$assert_line"$'\n'"$not_found" ] ||
  fail "load: printed '$(shell_output load)', wanted the assertion line and '$not_found'"
# The Shell's own status for a failed StartImage: an error, whatever its code.
[ "$(shell_status load)" != 0x0 ] || fail "load: status 0x0, wanted an error"
for port in com1 com2; do
  count=$(sed 's/\r//g' "$outdir/$port.log" | grep -acxF "$assert_line")
  [ "$count" -eq 1 ] || fail "${port^^}: the assertion line $count times, wanted once"
  if grep -aq 'Exception Type' "$outdir/$port.log"; then
    fail "${port^^}: an exception report: $(grep -a -m1 'Exception Type' "$outdir/$port.log")"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "FAIL shell-no-breakpoint (${shell_seconds}s): $failures check(s) failed; see $transcript"
  exit 1
fi
echo "PASS shell-no-breakpoint (${shell_seconds}s): assertion reported on COM1 and COM2, load returned Not Found, the Shell went on"
