#!/bin/bash
# Builds the driver image and its firmware file from two copies of the tree
# at different paths, through the same build description (CMakeLists.txt and
# cmake/Toolchain-X64-UEFI.cmake) that `make` uses, and compares them byte
# for byte: the outputs must not depend on where the checkout lives.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/../../.." && pwd)}
JOBS=${JOBS:-4}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

copy_tree () {
  mkdir -p "$2"
  (cd "$1" && git ls-files -co --exclude-standard -z | grep -zv '^build/' | xargs -0 cp --parents -t "$2")
}

build_firmware () {
  cmake -S "$1" -B "$1/build/fw" --toolchain "$1/cmake/Toolchain-X64-UEFI.cmake" \
    -DQUORLANE_OUTPUT_DIR="$1/build" >/dev/null
  cmake --build "$1/build/fw" -j "$JOBS" --target QuorlaneFirmwareFile >/dev/null
}

copy_tree "$ROOT" "$WORK/first-checkout"
copy_tree "$ROOT" "$WORK/second/nested/checkout"
build_firmware "$WORK/first-checkout"
build_firmware "$WORK/second/nested/checkout"
status=0
for file in Quorlane.efi Quorlane.ffs; do
  A="$WORK/first-checkout/build/$file"
  B="$WORK/second/nested/checkout/build/$file"
  if cmp -s "$A" "$B"; then
    echo "reproducible: $file $(sha256sum < "$A" | cut -c1-16) ($(stat -c %s "$A") bytes) from both checkouts"
  else
    echo "NOT reproducible: $file from two checkout paths differs" >&2
    cmp -l "$A" "$B" | head >&2 || true
    status=1
  fi
done
exit "$status"
