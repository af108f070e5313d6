#!/bin/bash
# Boots every scenario of Test/Qemu/scenarios.txt, in parallel (QEMU_JOBS at a
# time, default nproc), each into <outroot>/<scenario>, and ends with the line
# "N passed, M failed". Exits non-zero when any boot failed.
#
#   run-all.sh [outroot]        (default: build/qemu)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
outroot=${1:-${QUORLANE_BUILD_DIR:-$root/build}/qemu}
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}

mapfile -t lines < <(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$here/scenarios.txt" | grep -v '^$')
if [ ${#lines[@]} -eq 0 ]; then
  echo "no scenario listed in $here/scenarios.txt" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

mkdir -p "$outroot"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

index=0
for line in "${lines[@]}"; do
  # The folder is named after the whole line, so one scenario can be listed
  # with different arguments.
  folder=$(printf '%s' "$line" | tr -c 'A-Za-z0-9._=+-' '_')
  read -r -a words <<<"$line"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  (
    if "$here/run-scenario.sh" "${words[@]:0:1}" "$outroot/$folder" "${words[@]:1}" >"$results/$index.line" 2>&1; then
      echo pass >"$results/$index.result"
    else
      echo fail >"$results/$index.result"
    fi
    cat "$results/$index.line"
  ) &
  index=$((index + 1))
done
wait

passed=$(cat "$results"/*.result 2>/dev/null | grep -c '^pass$' || true)
failed=$(( ${#lines[@]} - passed ))
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
