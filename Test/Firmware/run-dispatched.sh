#!/bin/bash
# Boots every line of Test/Firmware/dispatched.txt (QEMU_JOBS at a time,
# default nproc), each into <outroot>/<line>, plus the UEFI Shell check of
# the built image (shell-dispatched.sh), then compares both COM captures of
# each debian/<build> provider-present boot with those of the stock/<build>
# boot on the same machine, and reads the upgraded image's listing
# (check-upgrade.sh). Ends with "N passed, M failed" and exits
# non-zero when anything failed.
#
#   run-dispatched.sh [outroot [list]]  (default: build/dispatch,
#                                        Test/Firmware/dispatched.txt)
#
# Another list (Debian 13's builds: dispatched-debian13.txt) boots only its
# own lines: the Shell and upgrade checks stay with the default list.
#
# The images come from `make firmware-test` (build/firmware/ and its
# debian/, stock/ and test/ folders, each image with its descriptor, <image>.json, beside it);
# the checker application is
# build/firmware/modules/DispatchChecker.efi. Each boot has the rig's hard
# time limit (QEMU_TIMEOUT, default 60 s); the CMOS line boots twice.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
outroot=${1:-${QUORLANE_BUILD_DIR:-$root/build}/dispatch}
list=${2:-$here/dispatched.txt}
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
firmware=${QUORLANE_BUILD_DIR:-$root/build}/firmware
checker=$firmware/modules/DispatchChecker.efi

mapfile -t lines < <(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$list" | grep -v '^$')
mkdir -p "$outroot"
outroot=$(cd "$outroot" && pwd)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# folder <line>: the boot's folder, named as run-all.sh names them.
folder () {
  printf '%s' "$1" | tr -c 'A-Za-z0-9._=+-' '_'
}

# launch <index> <image> <command ...>: runs one boot in the background; its
# PASS or FAIL line names the image (none for "-").
launch () {
  local index=$1 image=$2
  shift 2
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  (
    if "$@" >"$results/$index.line" 2>&1; then
      echo pass >"$results/$index.result"
    else
      echo fail >"$results/$index.result"
    fi
    if [ "$image" = - ]; then
      cat "$results/$index.line"
    else
      sed -E "s#^(PASS|FAIL) #\1 $image #" "$results/$index.line"
    fi
  ) &
}

index=0
pairs=()
for line in "${lines[@]}"; do
  read -r image scenario <<<"$line"
  read -r -a words <<<"$scenario"
  machine=()
  case $image in
    *@*) machine=(OVMF_MACHINE="${image#*@}") ;;
  esac
  launch "$index" "$image" env OVMF_CODE="$firmware/${image%@*}" "${machine[@]}" QEMU_TEST_APP="$checker" QEMU_COM_EXPECT=skip \
    "$root/Test/Qemu/run-scenario.sh" "${words[@]:0:1}" "$outroot/$(folder "$image $scenario")" "${words[@]:1}"
  case $image/$scenario in
    debian/*/provider-present) pairs+=("$(folder "stock/${image#debian/} stock") $(folder "$image $scenario") $image stock/${image#debian/}") ;;
    debian13/*/provider-present) pairs+=("$(folder "stock/$image stock") $(folder "$image $scenario") $image stock/$image") ;;
  esac
  index=$((index + 1))
done
if [ "$list" -ef "$here/dispatched.txt" ]; then
  launch "$index" - env OVMF_CODE="$firmware/OVMF_CODE.fd" "$here/shell-dispatched.sh" "$outroot/shell"
  index=$((index + 1))
  launch "$index" - "$here/check-upgrade.sh" "$firmware" "${QUORLANE_BUILD_DIR:-$root/build}/tools/FvInsert" \
    "${QUORLANE_BUILD_DIR:-$root/build}/guids/expected.sh"
  index=$((index + 1))
fi
wait

# The driver writes nothing on success: a dispatched boot's COM captures are
# the stock firmware's, byte for byte (the checker application writes only
# to the debugcon port). Nothing in OVMF's console text varies between boots
# of this machine, so nothing is normalised.
for pair in "${pairs[@]}"; do
  read -r baseline built image stock <<<"$pair"
  com_same=pass
  for port in com1 com2; do
    if [ ! -s "$outroot/$baseline/$port.log" ] || ! cmp -s "$outroot/$baseline/$port.log" "$outroot/$built/$port.log"; then
      com_same=fail
      echo "FAIL com-as-stock $image: $port differs from $stock's (as cat -A shows them):"
      diff -u --label "$baseline" --label "$built" <(cat -A "$outroot/$baseline/$port.log" 2>/dev/null) \
        <(cat -A "$outroot/$built/$port.log" 2>/dev/null) | head -n 30 | sed 's/^/    /'
    fi
  done
  [ "$com_same" = pass ] &&
    echo "PASS com-as-stock $image: both COM captures equal $stock's ($(wc -c <"$outroot/$baseline/com1.log") bytes each)"
  echo "$com_same" >"$results/$index.result"
  index=$((index + 1))
done

passed=$(cat "$results"/*.result 2>/dev/null | grep -c '^pass$' || true)
failed=$((index - passed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
