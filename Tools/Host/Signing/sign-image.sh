#!/bin/bash
# Signs a UEFI image for Secure Boot with sbsign and checks the signature
# with sbverify against the signer's certificate. With --level-word, the
# driver's build-time level word DefaultErrorLevel is patched first (the
# signature covers it; patching a signed image breaks the signature).
#
#   sign-image.sh --key <key> --cert <cert> [--level-word <32-bit> --map <map>] <in.efi> <out.efi>
#
# The output appears only when signing and the check both succeeded.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage () {
  echo "usage: $0 --key <key> --cert <cert> [--level-word <32-bit> --map <map>] <in.efi> <out.efi>" >&2
  exit 2
}
key='' cert='' level='' map=''
while [ $# -gt 2 ]; do
  case $1 in
    --key) key=${2:-}; shift 2 ;;
    --cert) cert=${2:-}; shift 2 ;;
    --level-word) level=${2:-}; shift 2 ;;
    --map) map=${2:-}; shift 2 ;;
    *) usage ;;
  esac
done
# shellcheck disable=SC2015 # all must hold, or the last runs
[ $# -eq 2 ] && [ -n "$key" ] && [ -n "$cert" ] || usage
in=$1
out=$2
for file in "$key" "$cert" "$in" ${map:+"$map"}; do
  [ -f "$file" ] || { echo "sign-image.sh: $file is missing" >&2; exit 2; }
done
if [ -n "$level" ] && [ -z "$map" ]; then
  echo "sign-image.sh: --level-word needs the image's --map" >&2
  exit 2
fi

mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$in" "$work/unsigned.efi"
if [ -n "$level" ]; then
  python3 "$here/patch-level-word.py" "$in" "$map" "$work/unsigned.efi" "$level" >/dev/null
fi
if ! sbsign --key "$key" --cert "$cert" --output "$work/signed.efi" "$work/unsigned.efi" >"$work/sbsign.log" 2>&1; then
  echo "sign-image.sh: sbsign could not sign $in: $(grep -v '^$' "$work/sbsign.log" | tail -n 1)" >&2
  exit 1
fi
if ! sbverify --cert "$cert" "$work/signed.efi" >"$work/sbverify.log" 2>&1; then
  echo "sign-image.sh: the signature on $out does not verify against $cert: $(tail -n 1 "$work/sbverify.log")" >&2
  exit 1
fi
mv "$work/signed.efi" "$out"
