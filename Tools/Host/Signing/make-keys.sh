#!/bin/bash
# Makes the Secure Boot key pairs of a build, once: a self-signed X.509
# certificate and its RSA-2048 private key (SHA-256) for each name, as
# <dir>/<name>.key and <dir>/<name>.crt. A pair that is already there is kept,
# so that a store enrolled with it stays valid; a half-made pair is made anew.
# The keys are the build's own: never committed, never built into an image.
#
#   make-keys.sh <dir> <name> ...        (the build: PK KEK db)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <dir> <name> ..." >&2
  exit 2
fi
dir=$1
shift
mkdir -p "$dir"
for name in "$@"; do
  case $name in
    *[!A-Za-z0-9_-]* | '') echo "make-keys.sh: '$name' is not a key name (letters, digits, - and _)" >&2; exit 2 ;;
  esac
  if [ -s "$dir/$name.key" ] && [ -s "$dir/$name.crt" ]; then
    continue
  fi
  # Private keys are for this user only, from the moment they exist.
  (umask 077
   openssl req -new -x509 -newkey rsa:2048 -sha256 -nodes -days 3650 \
     -subj "/CN=Quorlane build $name/" \
     -keyout "$dir/$name.key.tmp" -out "$dir/$name.crt.tmp" 2>"$dir/$name.openssl.log") || {
    echo "make-keys.sh: openssl could not make the $name pair: $(tail -n 1 "$dir/$name.openssl.log")" >&2
    rm -f "$dir/$name.key.tmp" "$dir/$name.crt.tmp"
    exit 1
  }
  rm -f "$dir/$name.openssl.log"
  mv "$dir/$name.key.tmp" "$dir/$name.key"
  mv "$dir/$name.crt.tmp" "$dir/$name.crt"
done
