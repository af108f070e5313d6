#!/bin/bash
# Authenticated variable lists for enrolling a key hierarchy in setup mode:
# each certificate as an EFI signature list (<out>/<name>.esl), then with a
# time-based authentication header signed as the firmware requires
# (<out>/<name>.auth): PK by PK itself, KEK by PK, db by KEK.
#
#   make-auth-lists.sh <key dir> <out dir>     (<key dir>: PK, KEK, db .key/.crt)
set -euo pipefail

# The owner recorded with each of our certificates in the signature lists.
readonly OWNER=9b3b7816-2870-48c3-ac64-50a1f2de2478

if [ $# -ne 2 ]; then
  echo "usage: $0 <key dir> <out dir>" >&2
  exit 2
fi
keys=$1
out=$2
for file in PK.key PK.crt KEK.key KEK.crt db.crt; do
  [ -s "$keys/$file" ] || { echo "make-auth-lists.sh: $keys/$file is missing" >&2; exit 2; }
done
mkdir -p "$out"

# list <variable> <certificate name> <signer name>
list () {
  local variable=$1 name=$2 signer=$3
  cert-to-efi-sig-list -g "$OWNER" "$keys/$name.crt" "$out/$name.esl.tmp" >/dev/null
  sign-efi-sig-list -g "$OWNER" -k "$keys/$signer.key" -c "$keys/$signer.crt" \
    "$variable" "$out/$name.esl.tmp" "$out/$name.auth.tmp" >/dev/null
  mv "$out/$name.esl.tmp" "$out/$name.esl"
  mv "$out/$name.auth.tmp" "$out/$name.auth"
}
trap 'rm -f "$out"/*.tmp' EXIT
list PK PK PK
list KEK KEK PK
list db db KEK
