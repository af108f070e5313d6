#!/bin/bash
# The signing steps of `make sign` (Tools/Host/Signing) on build/Quorlane.efi
# with throw-away keys: a signed image verifies against its certificate and
# not against another; with --level-word the signed image holds the level at
# DefaultErrorLevel's file offset and still verifies; every refusal (key and
# certificate that do not belong together, a map without the word, a word
# already patched, a level wider than 32 bits, a missing input) ends non-zero
# with one line and leaves no output behind. make-keys.sh keeps a whole pair
# and makes a half one anew; the enrolment lists are signed PK by PK, KEK by
# PK, db by KEK.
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
# Half a pair, as an interrupted run or a lost file leaves it, is made anew:
# a certificate that belongs to the key, not the half kept.
pubkey () { openssl pkey -in "$1" -pubout 2>/dev/null; }
cp "$work/one.key" "$work/half-key.key"
cp "$work/one.crt" "$work/half-crt.crt"
"$tools/make-keys.sh" "$work" half-key half-crt || fail "make-keys.sh on half pairs"
for half in half-key half-crt; do
  if [ ! -s "$work/$half.key" ] || [ ! -s "$work/$half.crt" ]; then
    fail "make-keys.sh left $half without its key or certificate"
  elif [ "$(pubkey "$work/$half.key")" != "$(openssl x509 -in "$work/$half.crt" -noout -pubkey)" ]; then
    fail "make-keys.sh left $half's certificate for another key"
  elif [ "$(pubkey "$work/$half.key")" = "$(pubkey "$work/one.key")" ]; then
    fail "make-keys.sh kept the half of $half it found"
  fi
done

# The enrolment lists: who signed each. The firmware takes any of them signed
# by PK while it is in setup mode, so only this tells db signed by KEK from
# db signed by PK. The authentication header's PKCS#7 SignedData (no
# ContentInfo around it, as UEFI has it) is checked against the signer's
# certificate alone, over what the firmware hashes: name, GUID, attributes,
# time stamp, list.
mkdir "$work/store"
# shellcheck disable=SC2015 # all must hold, or the last runs
"$tools/make-keys.sh" "$work/store" PK KEK db && "$tools/make-auth-lists.sh" "$work/store" "$work/store" ||
  fail "make-keys.sh or make-auth-lists.sh for PK, KEK, db"
readonly GLOBAL_VARIABLE=8be4df61-93ca-11d2-aa0d-00e098032b8c IMAGE_SECURITY_DATABASE=d719b2cb-3d3a-4596-a3bc-dad00e67656f
signed_by () {  # <list> <variable> <vendor GUID> <certificate>
  python3 "$root/Test/Integration/auth-list-p7.py" "$1" "$2" "$3" "$work/p7.der" "$work/p7.content" || return 1
  openssl smime -verify -inform DER -binary -noverify -nointern -in "$work/p7.der" -content "$work/p7.content" \
    -certfile "$4" -out /dev/null >/dev/null 2>&1
}
# <list>|<variable>|<GUID>|<its signer>|<a key that must not have signed it>
for entry in "PK|PK|$GLOBAL_VARIABLE|PK|KEK" "KEK|KEK|$GLOBAL_VARIABLE|PK|KEK" "db|db|$IMAGE_SECURITY_DATABASE|KEK|PK"; do
  IFS='|' read -r list variable guid signer other <<<"$entry"
  signed_by "$work/store/$list.auth" "$variable" "$guid" "$work/store/$signer.crt" || fail "$list.auth is not signed by $signer"
  signed_by "$work/store/$list.auth" "$variable" "$guid" "$work/store/$other.crt" && fail "$list.auth verifies against $other's certificate"
done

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

# The widest level there is fits.
if python3 "$tools/patch-level-word.py" "$image" "$map" "$work/widest.efi" 0xFFFFFFFF >/dev/null 2>"$work/err"; then
  [ "$(od -An -tx4 -j "$((offset))" -N4 "$work/widest.efi" | tr -d ' ')" = ffffffff ] || fail "level 0xFFFFFFFF is not at DefaultErrorLevel"
else
  fail "patch-level-word.py refused 0xFFFFFFFF: $(cat "$work/err")"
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

# A signature that does not verify against the certificate (an sbsign that
# signed with another key than it was given, or wrote nothing it could
# check): refused, and the image signed before at that path stays. Debian's
# sbsign refuses a mismatched pair itself, so a stand-in plays that sbsign:
# it copies the image, unsigned.
mkdir "$work/bin"
cat >"$work/bin/sbsign" <<'SBSIGN'
#!/bin/sh
while [ $# -gt 1 ]; do
  [ "$1" = --output ] && out=$2
  shift
done
cp "$1" "$out"
SBSIGN
chmod +x "$work/bin/sbsign"
cp "$work/signed.efi" "$work/kept.efi"
if PATH=$work/bin:$PATH sign --key "$work/one.key" --cert "$work/one.crt" "$image" "$work/kept.efi"; then
  fail "a signature that does not verify: accepted"
elif ! cmp -s "$work/signed.efi" "$work/kept.efi"; then
  fail "a signature that does not verify: the image signed before at that path was replaced or removed"
elif [ "$(grep -c . "$work/err")" -ne 1 ] || ! grep -q "does not verify" "$work/err"; then
  fail "a signature that does not verify: refused with $(paste -sd '|' "$work/err")"
fi

[ "$failed" -eq 0 ] && echo "PASS: key pairs, the lists' signers, signing, level word before signing, $((${#cases[@]} + 1)) refusals"
exit "$failed"
