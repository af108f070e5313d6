#!/bin/bash
# The signing steps of `make sign` (Tools/Host/Signing) on build/Quorlane.efi
# with throw-away keys: a signed image verifies against its certificate and
# not against another; with --level-word the signed image holds the level at
# DefaultErrorLevel's file offset and still verifies; every refusal (key and
# certificate that do not belong together, a map without the word, a word
# already patched, a level wider than 32 bits, a missing input) ends non-zero
# with one line and leaves no output behind.
#
#   check-signing.sh <builddir>     (make builds the inputs there)
set -uo pipefail

build=${1:?usage: $0 <builddir>}
root=$(cd "$(dirname "$0")/../.." && pwd)
tools=$root/Tools/Host/Signing
image=$build/Quorlane.efi
map=$build/Quorlane.map
for file in "$image" "$map"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing (run make first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail () { echo "FAIL: $*"; failed=1; }

"$tools/make-keys.sh" "$work" one other || { echo "FAIL: make-keys.sh"; exit 1; }
# Kept, not made again: a store enrolled with them stays valid.
before=$(sha256sum "$work/one.key")
"$tools/make-keys.sh" "$work" one
[ "$(sha256sum "$work/one.key")" = "$before" ] || fail "make-keys.sh replaced an existing pair"
[ "$(stat -c %a "$work/one.key")" = 600 ] || fail "one.key is readable by others ($(stat -c %a "$work/one.key"))"

sign () { "$tools/sign-image.sh" "$@" 2>"$work/err"; }

if sign --key "$work/one.key" --cert "$work/one.crt" "$image" "$work/signed.efi"; then
  sbverify --cert "$work/one.crt" "$work/signed.efi" >/dev/null 2>&1 || fail "signed image does not verify against its certificate"
  sbverify --cert "$work/other.crt" "$work/signed.efi" >/dev/null 2>&1 && fail "signed image verifies against another certificate"
else
  fail "signing: $(cat "$work/err")"
fi

offset=$(python3 "$tools/patch-level-word.py" "$image" "$map" "$work/patched.efi" 0x8000004A | sed -n 's/.*file offset \(0x[0-9a-f]*\),.*/\1/p')
if [ -z "$offset" ]; then
  fail "patch-level-word.py found no file offset"
elif sign --key "$work/one.key" --cert "$work/one.crt" --level-word 0x8000004A --map "$map" "$image" "$work/level.efi"; then
  word=$(od -An -tx4 -j "$((offset))" -N4 "$work/level.efi" | tr -d ' ')
  [ "$word" = 8000004a ] || fail "signed image holds 0x$word at DefaultErrorLevel, not 0x8000004a"
  sbverify --cert "$work/one.crt" "$work/level.efi" >/dev/null 2>&1 || fail "patched and signed image does not verify"
else
  fail "signing with --level-word: $(cat "$work/err")"
fi

# Refusals: <case>|<arguments to sign-image.sh, the output last>
printf 'DefaultErrorLevel 0\n' >"$work/empty.map"
cases=(
  "key of another pair|--key $work/other.key --cert $work/one.crt $image $work/out.efi"
  "map without the word|--key $work/one.key --cert $work/one.crt --level-word 1 --map $work/empty.map $image $work/out.efi"
  "word already patched|--key $work/one.key --cert $work/one.crt --level-word 1 --map $map $work/patched.efi $work/out.efi"
  "level wider than 32 bits|--key $work/one.key --cert $work/one.crt --level-word 0x100000000 --map $map $image $work/out.efi"
  "level without a map|--key $work/one.key --cert $work/one.crt --level-word 1 $image $work/out.efi"
  "missing image|--key $work/one.key --cert $work/one.crt $work/none.efi $work/out.efi"
)
for entry in "${cases[@]}"; do
  what=${entry%%|*}
  read -r -a arguments <<<"${entry#*|}"
  rm -f "$work/out.efi"
  if sign "${arguments[@]}"; then
    fail "$what: accepted"
  elif [ -e "$work/out.efi" ]; then
    fail "$what: refused, but wrote $work/out.efi"
  elif [ "$(grep -c . "$work/err")" -ne 1 ]; then
    fail "$what: refused with $(grep -c . "$work/err") lines, not one: $(paste -sd '|' "$work/err")"
  fi
done

[ "$failed" -eq 0 ] && echo "PASS: signing, level word before signing, ${#cases[@]} refusals"
exit "$failed"
