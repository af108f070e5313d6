#!/bin/bash
# Boots the driver once (scenario "run": the HII provider is present unless
# PROVIDER=0) and tells in plain words what it did, from the application's
# report and the two COM captures.
#
#   account.sh [outdir] [argument ...]     (default outdir: build/qemu/run)
#
# Settings from the environment (`make run BAUD=19200 LEVEL=0x80000046
# PROVIDER=0`), checked before anything boots:
#   BAUD      115200, 57600, 19200 or 9600: CMOS 0x6F gets 0x00, 0x02, 0x04 or
#             0x06 (bits 2:1 select the driver's rate); unset: not written
#   LEVEL     a 32-bit number (decimal or 0x hex) or level names as the tools
#             take them (ERROR,WARN): CMOS 0x7A..0x7D, least significant byte
#             first; unset: not written
#   PROVIDER  1 (default) installs the HII provider before the driver, 0 not
#   DISPATCH  1: no test application loads the driver; the firmware's DXE
#             dispatcher starts it from the image `make firmware` built (with
#             PROVIDER=1 build/firmware/test/OVMF_CODE-probe.fd, which adds the
#             dispatch probe; with PROVIDER=0 build/firmware/OVMF_CODE-noprovider.fd).
#             BAUD and LEVEL are then written by a first boot, which resets
#             warm so that the CMOS bytes are there before the firmware starts.
#   FIRMWARE  with DISPATCH=1, the image to boot instead, by name: one of
#             build/firmware/debian/ (Debian's builds), build/firmware/custom/
#             (make firmware FIRMWARE=...) or a path under build/firmware/;
#             or by absolute path, an image that already holds Quorlane
#             (make run checks that); booted as its descriptor (<image>.json)
#             says. It carries no dispatch probe.
#   SECURE_BOOT 1: Debian's Secure Boot firmware (SMM, secure flash) on the
#             enrolled store (`make secure-boot`); the test application signed
#             with the build's db key loads build/signed/Quorlane.efi (`make
#             sign`), which the firmware refuses unless a key in db signed it;
#             the account names the key that signed it (signed-with.sh).
# QEMU's CMOS reads 0 in those bytes on a fresh boot (115200 baud, level 0).
# The arguments follow the scenario name in \scenario.txt, for further
# options of the "run" scenario. ACCOUNT_LINES sets how many lines of the
# driver's text on each COM port are shown (default 12).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
outdir=${1:-$root/build/qemu/run}
lines=${ACCOUNT_LINES:-12}   # at most this many lines of driver text per port
[ $# -gt 0 ] && shift
# shellcheck source=com-text.sh
. "$here/com-text.sh"
# The GUIDs the account names (the tests' own copy; make writes it).
guids=$root/build/guids/expected.sh
[ -f "$guids" ] || { echo "make run: $guids is missing (run make first)" >&2; exit 2; }
# shellcheck source=/dev/null
. "$guids"

# Refuses a setting with a message and status 2, before anything boots.
refuse () {
  echo "make run: $*" >&2
  exit 2
}

options=()
case ${BAUD:-} in
  "") ;;
  115200) options+=(cmos6f=0x00) ;;
  57600) options+=(cmos6f=0x02) ;;
  19200) options+=(cmos6f=0x04) ;;
  9600) options+=(cmos6f=0x06) ;;
  *) refuse "BAUD=$BAUD is not one of 115200, 57600, 19200, 9600" ;;
esac
if [ -n "${LEVEL:-}" ]; then
  # Read as the tools read a level: a number or names (ERROR,WARN).
  level=$("$root/scripts/level-word.sh" "$root/build/tools" LEVEL "$LEVEL" 2>&1) || refuse "$level"
  options+=("level=$level")
fi
case ${PROVIDER:-1} in
  0 | 1) options+=("provider=${PROVIDER:-1}") ;;
  *) refuse "PROVIDER=$PROVIDER is neither 1 (HII provider installed) nor 0 (absent)" ;;
esac

case ${DISPATCH:-0} in
  0 | 1) ;;
  *) refuse "DISPATCH=$DISPATCH is neither 1 (the firmware's dispatcher starts the driver) nor 0" ;;
esac
case ${SECURE_BOOT:-0} in
  0) ;;
  1)
    [ "${DISPATCH:-0}" = 1 ] && refuse "SECURE_BOOT=1 boots the driver from the ESP; make secure-boot-test checks it dispatched under Secure Boot"
    options+=(secure-boot=1)
    export OVMF_CODE=${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.secboot.fd
    export OVMF_VARS_TEMPLATE=$root/build/firmware/OVMF_VARS_4M.enrolled.fd
    export OVMF_MACHINE=q35,smm=on
    export OVMF_QEMU_OPTIONS='-global driver=cfi.pflash01,property=secure,value=on'
    export QEMU_TEST_APP=$root/build/secure-boot/QemuTestApp.efi QUORLANE_EFI=$root/build/signed/Quorlane.efi
    ;;
  *) refuse "SECURE_BOOT=$SECURE_BOOT is neither 1 (Secure Boot on, the signed driver) nor 0" ;;
esac

if [ -n "${FIRMWARE:-}" ]; then
  [ "${DISPATCH:-0}" = 1 ] || refuse "FIRMWARE=$FIRMWARE names a firmware image for the dispatcher: add DISPATCH=1"
  [ -z "${PROVIDER:-}" ] || refuse "PROVIDER=$PROVIDER with FIRMWARE=$FIRMWARE: the image decides whether the provider is in it"
  firmware=
  case $FIRMWARE in
    /*)
      [ -f "$FIRMWARE" ] || refuse "FIRMWARE=$FIRMWARE: no such firmware image"
      firmware=$FIRMWARE
      ;;
    *..*) refuse "FIRMWARE=$FIRMWARE: give a name under build/firmware/, such as OVMF_CODE.secboot.fd" ;;
    *)
      # The machine's own release first (cmake/FirmwareBuilds.cmake): debian13/
      # where Debian 13's ovmf is installed, else debian/ (Debian 12's).
      releases=(debian debian13)
      [ -f "${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.secboot.strictnx.fd" ] && releases=(debian13 debian)
      for candidate in "${releases[0]}/$FIRMWARE" "${releases[1]}/$FIRMWARE" custom/"$FIRMWARE" "$FIRMWARE"; do
        if [ -f "$root/build/firmware/$candidate" ]; then
          firmware=$root/build/firmware/$candidate
          break
        fi
      done
      [ -n "$firmware" ] || refuse "FIRMWARE=$FIRMWARE: no such image in build/firmware/${releases[0]}/, ${releases[1]}/, custom/ or build/firmware/ (make firmware builds $(for built in "$root/build/firmware/${releases[0]}"/*.fd; do [ ! -f "$built" ] || printf '%s ' "${built##*/}"; done))"
      ;;
  esac
fi

# The COM text of a run is told, not judged: it depends on the settings.
if [ "${DISPATCH:-0}" = 1 ]; then
  if [ -z "${FIRMWARE:-}" ]; then
    firmware=$root/build/firmware/test/OVMF_CODE-probe.fd
    [ "${PROVIDER:-1}" = 0 ] && firmware=$root/build/firmware/OVMF_CODE-noprovider.fd
  fi
  # The provider is a file of the image, not an option of the checker.
  options=("${options[@]:0:${#options[@]}-1}")
  result=$(OVMF_CODE=$firmware QEMU_TEST_APP=$root/build/firmware/modules/DispatchChecker.efi QEMU_COM_EXPECT=skip \
    QEMU_TIMEOUT=${QEMU_TIMEOUT:-90} "$here/run-scenario.sh" run "$outdir" "${options[@]}" "$@")
else
  result=$(QEMU_COM_EXPECT=skip "$here/run-scenario.sh" run "$outdir" "${options[@]}" "$@")
fi
rig=$?
outdir=$(cd "$outdir" && pwd)
report=$outdir/debugcon.log

# The value of the first "INFO <key> <value>" line, or empty.
info () {
  grep -a -m1 "^INFO $1 " "$report" 2>/dev/null | cut -d' ' -f3-
}

# Every "INFO <key> ..." line's rest.
infos () {
  grep -a "^INFO $1 " "$report" 2>/dev/null | cut -d' ' -f3-
}

rate_of () {
  case $1 in
    1) echo 115200 ;;
    2) echo 57600 ;;
    6) echo 19200 ;;
    12) echo 9600 ;;
    *) echo "$((115200 / ($1 > 0 ? $1 : 1))) (approx.)" ;;
  esac
}

# The settings and the CMOS bytes the boot wrote; $1 follows the writes.
tell_settings () {
  local writes
  echo
  echo "Settings:                  BAUD=${BAUD:-(unset)} LEVEL=${LEVEL:-(unset)} PROVIDER=${PROVIDER:-1}"
  writes=$(infos cmos-write | awk '{ printf "%s0x%s <- 0x%s", sep, toupper(substr($1, 3)), toupper(substr($2, 3)); sep = ", " }')
  if [ -n "$writes" ]; then
    echo "CMOS bytes written:        $writes$1"
  else
    echo "CMOS bytes written:        none (fresh QEMU CMOS: 0x6F and 0x7A..0x7D read 0)"
  fi
}

if [ "${DISPATCH:-0}" = 1 ]; then
  # shellcheck source=../Firmware/account-dispatched.sh
  . "$root/Test/Firmware/account-dispatched.sh"
  exit "$rig"
fi

echo "== Quorlane in QEMU/OVMF, scenario run (${options[*]}${*:+ $*})"
echo "   $result"
if [ ! -s "$report" ]; then
  echo "   The application wrote no report: see $outdir/qemu.log and the COM captures."
fi

image=$(info driver-image)
provider_handle=$(info provider-handle)
provider_interface=$(info provider-interface)
status=$(info start-status)
count=$(info second-guid-handles)
interface=$(info second-guid-interface)

tell_settings ""
if [ "${SECURE_BOOT:-0}" = 1 ]; then
  read -r secure_boot _ _ setup_mode _ <<<"$(info secure-boot)"
  state=OFF
  [ "${secure_boot:-}" = 1 ] && [ "${setup_mode:-}" = 0 ] && state=on
  echo "Secure Boot:               $state (SecureBoot ${secure_boot:-?}, SetupMode ${setup_mode:-?}; enrolled store, SMM)"
  echo "Driver image:              $QUORLANE_EFI"
  echo "Signed with:               $("$here/signed-with.sh" "$QUORLANE_EFI" "$root/build")"
  load=$(info load-status)
  if [ -n "$load" ] && [ "$load" != Success ]; then
    echo "LoadImage returned:        $load: the firmware refused the image (not signed by a key in db)"
  fi
fi
infos uart | while read -r base _ lcr _ divisor; do
  printf "UART 0x%X after driver:   divisor %s (%s baud), line control %s\n" "$base" "$divisor" "$(rate_of "$divisor")" "$lcr"
done

echo "Driver image handle:       ${image:-not loaded}"
echo "StartImage returned:       ${status:-(not started)}"
case $(info driver-resident) in
  yes) echo "Driver after StartImage:   resident" ;;
  no) echo "Driver after StartImage:   unloaded again by the firmware (its entry point failed)" ;;
esac
if [ -n "$provider_handle" ]; then
  echo "HII provider:              interface $provider_interface on handle $provider_handle"
else
  echo "HII provider:              none installed"
fi

echo "Second GUID ($EXPECTED_HII_SECOND_GUID):"
if [ -z "$count" ]; then
  echo "    not examined"
elif [ "$count" = 0 ]; then
  echo "    on no handle"
else
  echo "    on $count handle(s):"
  grep -a '^INFO second-guid-handle ' "$report" | while read -r _ _ handle role; do
    case $role in
      new) what="a new handle (neither the driver's image handle nor the provider's)" ;;
      image) what="the driver's own image handle" ;;
      provider) what="the provider's handle" ;;
      *) what=$role ;;
    esac
    echo "      $handle: $what"
  done
fi
case $interface in
  "") ;;
  none) echo "    LocateProtocol finds no interface under it" ;;
  *"provider's") echo "    LocateProtocol gives ${interface%% *}: the provider's very pointer" ;;
  *) echo "    LocateProtocol gives ${interface%% *}: NOT the provider's pointer ($provider_interface)" ;;
esac

mask=$(info debug-mask)
at_breakpoint=$(info debug-mask-at-breakpoint)
case $mask in
  "" | none)
    if [ -n "$at_breakpoint" ]; then
      echo "Debug level:               GetDebugMask gives $at_breakpoint, asked at the driver's breakpoint (the protocol is gone now)"
    else
      echo "Debug level:               not reachable (no debug mask protocol on the image handle)"
    fi
    ;;
  *" driver's") echo "Debug level:               GetDebugMask gives ${mask%% *} through the protocol on the driver's image handle" ;;
  *) echo "Debug level:               GetDebugMask gives ${mask%% *} from an interface that is NOT the driver's" ;;
esac

breakpoints=$(info start-breakpoints)
case $breakpoints in
  "") echo "Breakpoints:               (driver not started)" ;;
  0) echo "Breakpoints:               none raised (no failed assertion)" ;;
  *) echo "Breakpoints:               $breakpoints raised (failed assertions, each resumed)" ;;
esac

for port in com1:0x3F8 com2:0x2F8; do
  name=${port%%:*}
  file=$outdir/$name.log
  echo
  if [ ! -f "$file" ]; then
    echo "${name^^} (${port#*:}): no capture"
    continue
  fi
  if ! text=$(com_driver_text "$file" | cat -A); then
    echo "${name^^} (${port#*:}): OVMF's line \"BdsDxe: starting Boot0001\" is missing: no driver text to show"
  elif [ -z "$text" ]; then
    echo "${name^^} (${port#*:}): the driver wrote nothing"
  else
    echo "${name^^} (${port#*:}): the driver wrote $(com_driver_text "$file" | wc -c) bytes ('$' marks each line end):"
    printf '%s\n' "$text" | head -n "$lines" | sed 's/^/    | /'
  fi
done

echo
echo "Files: $outdir (debugcon.log, com1.log, com2.log, qemu.log)"
exit "$rig"
