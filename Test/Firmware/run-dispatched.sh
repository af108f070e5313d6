#!/bin/bash
# Boots every line of Test/Firmware/dispatched.txt (QEMU_JOBS at a time,
# default nproc), each into <outroot>/<scenario line>, plus the UEFI Shell
# check of the built image (shell-dispatched.sh), then compares both COM
# captures of the provider-present boot with the stock boot's. Ends with
# "N passed, M failed" and exits non-zero when anything failed.
#
#   run-dispatched.sh [outroot]        (default: build/dispatch)
#
# The images come from `make firmware` and the test images beside them
# (build/firmware/, build/firmware/test/); the checker application is
# build/firmware/modules/DispatchChecker.efi. Each boot has the rig's hard
# time limit (QEMU_TIMEOUT, default 60 s); the CMOS line boots twice.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
outroot=${1:-$root/build/dispatch}
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
firmware=$root/build/firmware
checker=$firmware/modules/DispatchChecker.efi
stock=${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.fd

mapfile -t lines < <(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$here/dispatched.txt" | grep -v '^$')
mkdir -p "$outroot"
outroot=$(cd "$outroot" && pwd)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# folder <scenario line>: the boot's folder, named as run-all.sh names them.
folder () {
  printf '%s' "$1" | tr -c 'A-Za-z0-9._=+-' '_'
}

launch () {  # <index> <command ...>: runs one boot in the background
  local index=$1
  shift
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  (
    if "$@" >"$results/$index.line" 2>&1; then
      echo pass >"$results/$index.result"
    else
      echo fail >"$results/$index.result"
    fi
    cat "$results/$index.line"
  ) &
}

index=0
for line in "${lines[@]}"; do
  read -r image scenario <<<"$line"
  read -r -a words <<<"$scenario"
  if [ "$image" = stock ]; then
    code=$stock
  else
    code=$firmware/$image
  fi
  launch "$index" env OVMF_CODE="$code" QEMU_TEST_APP="$checker" QEMU_COM_EXPECT=skip \
    "$root/Test/Qemu/run-scenario.sh" "${words[@]:0:1}" "$outroot/$(folder "$scenario")" "${words[@]:1}"
  index=$((index + 1))
done
launch "$index" env OVMF_CODE="$firmware/OVMF_CODE.fd" "$here/shell-dispatched.sh" "$outroot/shell"
index=$((index + 1))
wait

# The driver writes nothing on success: a dispatched boot's COM captures are
# the stock firmware's, byte for byte (the checker application writes only
# to the debugcon port). Nothing in OVMF's console text varies between boots
# of this machine, so nothing is normalised.
com_same=pass
for port in com1 com2; do
  built=$outroot/provider-present/$port.log
  baseline=$outroot/stock/$port.log
  if [ ! -s "$baseline" ] || ! cmp -s "$baseline" "$built"; then
    com_same=fail
    echo "FAIL com-as-stock: $port of the provider-present boot differs from the stock boot's (as cat -A shows them):"
    diff -u --label stock --label provider-present <(cat -A "$baseline" 2>/dev/null) <(cat -A "$built" 2>/dev/null) | head -n 30 | sed 's/^/    /'
  fi
done
[ "$com_same" = pass ] && echo "PASS com-as-stock: both COM captures of the provider-present boot equal the stock boot's ($(wc -c <"$outroot/stock/com1.log") bytes each)"
echo "$com_same" >"$results/$index.result"
index=$((index + 1))

passed=$(cat "$results"/*.result 2>/dev/null | grep -c '^pass$' || true)
failed=$((index - passed))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
