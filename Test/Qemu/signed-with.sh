#!/bin/bash
# Tells which key signed an image of `make sign`: the key the build folder
# signs with (QUORLANE_SIGN_KEY/CERT in <build>/fw's cache, that is the last
# SIGN_KEY/SIGN_CERT given to make; else the build's own db key), checked
# against the image's signature with sbverify. One line; exit status 0 when
# the image verifies against that key's certificate, 1 when not.
#
#   signed-with.sh <image> <build folder>     (make run SECURE_BOOT=1: build/signed/Quorlane.efi build)
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <image> <build folder>" >&2
  exit 2
fi
image=$1
build=$2
cache=$build/fw/CMakeCache.txt
key=$(sed -n 's/^QUORLANE_SIGN_KEY:FILEPATH=//p' "$cache" 2>/dev/null)
cert=$(sed -n 's/^QUORLANE_SIGN_CERT:FILEPATH=//p' "$cache" 2>/dev/null)
whose="your key (SIGN_KEY)"
if [ -z "$key" ] && [ -z "$cert" ]; then
  key=$build/keys/db.key
  cert=$build/keys/db.crt
  whose="the build's db key"
fi
signers=$(sbverify --list "$image" 2>/dev/null | sed -n 's/^ *- subject: *//p' | paste -sd, -)
if [ -f "$cert" ] && sbverify --cert "$cert" "$image" >/dev/null 2>&1; then
  echo "$whose $key (certificate $cert, subject ${signers:-?})"
  exit 0
fi
echo "not $whose $key: $image does not verify against $cert (signed by: ${signers:-nobody})"
exit 1
