#!/bin/bash
# Measure's Authenticode digest of build/Quorlane.efi against two
# implementations this project did not write: the digest sbsign put into the
# signature of a signed copy, and the one osslsigncode calculates from that
# copy. The unsigned image must give the same digest as the signed one.
#
#   check-measure.sh <builddir>     (make builds the inputs there)
set -uo pipefail

build=${1:?usage: $0 <builddir>}
root=$(cd "$(dirname "$0")/../.." && pwd)
image=$build/Quorlane.efi
measure=$build/tools/Measure
for file in "$image" "$measure"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing (run make first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/Tools/Host/Signing/make-keys.sh" "$work" db >/dev/null || { echo "FAIL: make-keys.sh"; exit 1; }
"$root/Tools/Host/Signing/sign-image.sh" --key "$work/db.key" --cert "$work/db.crt" "$image" "$work/signed.efi" >/dev/null ||
  { echo "FAIL: signing $image"; exit 1; }

digest () { "$measure" --pe "$1" | sed -n 's/.*: PE Authenticode SHA-256 \([0-9a-f]\{64\}\)$/\1/p'; }
unsigned=$(digest "$image")
signed=$(digest "$work/signed.efi")
# osslsigncode fails the certificate chain (self-signed) but prints both digests.
report=$(osslsigncode verify -in "$work/signed.efi" 2>&1)
embedded=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report" | tr 'A-F' 'a-f')
calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report" | tr 'A-F' 'a-f')

failed=0
check () {
  if [ "$2" = "$3" ] && [ -n "$2" ]; then
    echo "PASS $1"
  else
    echo "FAIL $1: '$2' is not '$3'"
    failed=1
  fi
}
check "signed image: Measure gives the digest sbsign signed" "$signed" "$embedded"
check "signed image: Measure gives osslsigncode's calculation" "$signed" "$calculated"
check "unsigned image: the signed image's digest" "$unsigned" "$signed"
exit "$failed"
