#!/bin/bash
# Which signed copies `make install` and `make package` take
# (cmake/InstallSigned.cmake), with keys made for this check: a copy signed
# by a key of the build's own is left out; a copy signed by the owner's key
# is installed when it is the installed image plus a signature; a signed
# copy of another image (here DebugMask.efi in Quorlane.efi's place, as a
# copy signed before a rebuild would be) stops the install, and nothing of
# it is installed.
#   check-signed-install.sh <builddir>   (build/Quorlane.efi, DebugMask.efi, tools/Measure)
set -uo pipefail
build=${1:?usage: $0 <builddir>}
root=$(cd "$(dirname "$0")/../.." && pwd)
for file in "$build/Quorlane.efi" "$build/DebugMask.efi" "$build/tools/Measure"; do
  [ -f "$file" ] || { echo "FAIL: $file is missing (run make first)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail () { echo "FAIL: $*"; failed=1; }

if ! "$root/Tools/Host/Signing/make-keys.sh" "$work/build-keys" db >/dev/null ||
  ! "$root/Tools/Host/Signing/make-keys.sh" "$work/owner" owner >/dev/null; then
  echo "FAIL: make-keys.sh"
  exit 1
fi
cp "$build/Quorlane.efi" "$build/DebugMask.efi" "$work/"

# install <case>: runs the install step of the signed copies in $work/<case>/signed.
install () {
  cmake -DQUORLANE_SIGNED_DIR="$work/$1/signed" -DQUORLANE_UNSIGNED_DIR="$work" \
    -DQUORLANE_BUILD_KEY_DIRS="$work/build-keys" -DQUORLANE_MEASURE="$build/tools/Measure" \
    -DQUORLANE_SIGNED_DESTINATION=signed -DCMAKE_INSTALL_PREFIX="$work/$1/prefix" \
    -P "$root/cmake/InstallSigned.cmake" >"$work/$1.log" 2>&1
}
sign () {  # <case> <key> <image> [<as>]
  mkdir -p "$work/$1/signed"
  sbsign --key "$2.key" --cert "$2.crt" --output "$work/$1/signed/${4:-$3}" "$work/$3" >/dev/null 2>&1 ||
    fail "sbsign $3 for $1"
}

sign build "$work/build-keys/db" Quorlane.efi
install build || fail "a copy signed by the build's key failed the install: $(tail -1 "$work/build.log")"
[ ! -e "$work/build/prefix/signed/Quorlane.efi" ] || fail "a copy signed by the build's own key was installed"
grep -q "signed with the build's own test key" "$work/build.log" || fail "no note on the copy left out: $(cat "$work/build.log")"

sign owner "$work/owner/owner" Quorlane.efi
sign owner "$work/owner/owner" DebugMask.efi
install owner || fail "the owner's signed copies: $(tail -1 "$work/owner.log")"
for image in Quorlane.efi DebugMask.efi; do
  cmp -s "$work/owner/signed/$image" "$work/owner/prefix/signed/$image" || fail "the owner's signed $image was not installed"
done

sign stale "$work/owner/owner" DebugMask.efi Quorlane.efi
if install stale; then
  fail "a signed copy of another image was installed as Quorlane.efi"
fi
tr -s " \n" "  " <"$work/stale.log" | grep -q "is not the installed Quorlane.efi plus a signature" || fail "the refusal does not say why: $(cat "$work/stale.log")"
[ ! -e "$work/stale/prefix/signed/Quorlane.efi" ] || fail "the refused copy was installed"

[ "$failed" -eq 0 ] && echo "PASS: build-key copies left out, the owner's installed, another image's refused"
exit "$failed"
