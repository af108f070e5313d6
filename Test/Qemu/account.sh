#!/bin/bash
# Boots the driver once (scenario "run": the HII provider is present) and
# tells in plain words what it did, from the application's report and the two
# COM captures.
#
#   account.sh [outdir] [argument ...]     (default outdir: build/qemu/run)
#
# The arguments follow the scenario name in \scenario.txt, for the options
# the "run" scenario understands. ACCOUNT_LINES sets how many lines of each
# COM capture are shown (default 12).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
outdir=${1:-$root/build/qemu/run}
[ $# -gt 0 ] && shift
lines=${ACCOUNT_LINES:-12}

result=$("$here/run-scenario.sh" run "$outdir" "$@")
rig=$?
outdir=$(cd "$outdir" && pwd)
report=$outdir/debugcon.log

# The value of the first "INFO <key> <value>" line, or empty.
info () {
  grep -a -m1 "^INFO $1 " "$report" 2>/dev/null | cut -d' ' -f3-
}

# A capture as a person reads it: ANSI escape sequences, carriage returns and
# other control bytes removed, the last lines, indented.
show_tail () {
  sed -E -e 's/\x1b\[[0-9;=?]*[A-Za-z]//g' -e 's/\x1b[()][A-Za-z0-9]//g' "$1" \
    | tr -d '\r' | tr -d '\000-\010\013-\037\177' \
    | grep -av '^[[:space:]]*$' | tail -n "$lines" | sed 's/^/    | /'
}

echo "== Quorlane in QEMU/OVMF, scenario run${*:+ ($*)}"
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

echo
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

echo "Second GUID (D7AD636E-B997-459B-BF3F-8846897980E1):"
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
  echo "${name^^} (${port#*:}): $(stat -c %s "$file") bytes, firmware console and driver; last lines without ANSI escapes:"
  show_tail "$file"
done

echo
echo "Files: $outdir (debugcon.log, com1.log, com2.log, qemu.log)"
exit "$rig"
