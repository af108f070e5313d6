#!/bin/bash
# The key a user chose for `make sign` stays chosen: in a build folder of its
# own, `make sign SIGN_KEY=... SIGN_CERT=...`, then `make sign` without them
# (what `make run SECURE_BOOT=1` runs first) must still sign with that key,
# and Test/Qemu/signed-with.sh, which the account of `make run SECURE_BOOT=1`
# prints, must name it; `SIGN_KEY= SIGN_CERT=` goes back to the build's own
# db key. A key and certificate that do not belong together are refused
# before anything is signed, and leave both the images signed before and
# the chosen key as they were (they used to cost both: the generator
# removed every signed image, and the cache kept the pair, so every later
# `make sign` failed the same way).
#
#   check-sign-key.sh        (JOBS: the build's parallel jobs, default 4)
set -uo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail () { echo "FAIL: $*"; failed=1; }

"$root/Tools/Host/Signing/make-keys.sh" "$work/user" mine other || { echo "FAIL: make-keys.sh"; exit 1; }
mine=$work/user/mine
build=$work/build
image=$build/signed/Quorlane.efi
make_sign () {
  # Not the make that runs the tests: its command-line settings stay out.
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$root" --no-print-directory BUILD="$build" JOBS="${JOBS:-4}" sign "$@" >"$work/make.log" 2>&1
}
sign () { make_sign "$@" || { fail "make sign $*: $(tail -n 3 "$work/make.log" | paste -sd '|' -)"; return 1; }; }
verifies () { sbverify --cert "$1" "$image" >/dev/null 2>&1; }

if sign SIGN_KEY="$mine.key" SIGN_CERT="$mine.crt"; then
  verifies "$mine.crt" || fail "make sign SIGN_KEY=...: $image does not verify against the user's certificate"
fi
signed=$(sha256sum "$build"/signed/*.efi)
if make_sign SIGN_KEY="$mine.key" SIGN_CERT="$work/user/other.crt"; then
  fail "make sign with a key and another key's certificate succeeded"
else
  # CMake wraps its message: read it as one line.
  tr -s ' \n' '  ' <"$work/make.log" | grep -q "the key is not the certificate's" ||
    fail "make sign with another key's certificate does not say why: $(tail -n 3 "$work/make.log" | paste -sd '|' -)"
  [ "$(sha256sum "$build"/signed/*.efi 2>&1)" = "$signed" ] ||
    fail "make sign with another key's certificate changed or removed the images signed before"
fi
if sign; then
  verifies "$mine.crt" || fail "make sign after SIGN_KEY=...: $image no longer verifies against the user's certificate"
  verifies "$build/keys/db.crt" && fail "make sign after SIGN_KEY=...: $image was signed with the build's db key"
  line=$("$root/Test/Qemu/signed-with.sh" "$image" "$build") || fail "signed-with.sh: $line"
  [[ $line == "your key (SIGN_KEY) $mine.key "* ]] || fail "signed-with.sh names another key: '$line'"
fi
if sign SIGN_KEY= SIGN_CERT=; then
  verifies "$build/keys/db.crt" || fail "make sign SIGN_KEY= SIGN_CERT=: $image is not signed with the build's db key"
  line=$("$root/Test/Qemu/signed-with.sh" "$image" "$build") || fail "signed-with.sh: $line"
  [[ $line == "the build's db key $build/keys/db.key "* ]] || fail "signed-with.sh names another key: '$line'"
fi

[ "$failed" -eq 0 ] && echo "PASS: the user's signing key stays chosen until SIGN_KEY= SIGN_CERT= puts the build's back"
exit "$failed"
