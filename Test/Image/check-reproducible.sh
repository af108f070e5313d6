#!/bin/bash
# Builds the image from two copies of the tree at different paths and
# compares them byte for byte: the image must not depend on where the
# checkout lives.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

copy_tree () {
  mkdir -p "$2"
  (cd "$1" && git ls-files -co --exclude-standard -z | grep -zv '^build/' | xargs -0 cp --parents -t "$2")
}

copy_tree "$ROOT" "$WORK/first-checkout"
copy_tree "$ROOT" "$WORK/second/nested/checkout"
make -s -C "$WORK/first-checkout" build/Quorlane.efi >/dev/null
make -s -C "$WORK/second/nested/checkout" build/Quorlane.efi >/dev/null
A="$WORK/first-checkout/build/Quorlane.efi"
B="$WORK/second/nested/checkout/build/Quorlane.efi"
if cmp -s "$A" "$B"; then
  echo "reproducible: $(sha256sum < "$A" | cut -c1-16) ($(stat -c %s "$A") bytes) from both checkouts"
else
  echo "NOT reproducible: images from two checkout paths differ" >&2
  cmp -l "$A" "$B" | head >&2 || true
  exit 1
fi
