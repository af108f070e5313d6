#!/bin/bash
# The upgrade of Quorlane in an image, as FvInsert --list shows it:
# build/firmware/debian/OVMF_CODE_4M.fd holds one Quorlane of the build's
# version; test/OVMF_CODE-upgraded.fd (FvInsert --replace with
# test/Quorlane-upgrade.ffs, version "<that>-upgrade", build 1) holds one
# Quorlane, of the new version, and the provider once, at the same places
# in the DXE volume's order; without --replace the same insertion is
# refused. The boot of the upgraded image is a line of dispatched.txt.
#
#   check-upgrade.sh <firmware folder> <FvInsert>
set -uo pipefail

readonly QUORLANE_GUID=A3F0949E-41E0-4328-8F4F-B2381BE5ED77
readonly PROVIDER_GUID=6C1B8F52-3E7A-4D09-A5C4-2F90D7B1E36A

firmware=${1:?usage: $0 <firmware folder> <FvInsert>}
tool=${2:?usage: $0 <firmware folder> <FvInsert>}
before=$firmware/debian/OVMF_CODE_4M.fd
after=$firmware/test/OVMF_CODE-upgraded.fd
ffs=$firmware/test/Quorlane-upgrade.ffs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail () {
  echo "FAIL upgrade: $*"
  exit 1
}

for file in "$before" "$after" "$ffs" "$tool"; do
  [ -e "$file" ] || fail "$file missing (make firmware-test builds it)"
done

"$tool" --list "$before" >"$work/before.txt" 2>"$work/before.err" || fail "--list $before: $(cat "$work/before.err")"
"$tool" --list "$after" >"$work/after.txt" 2>"$work/after.err" || fail "--list $after: $(cat "$work/after.err")"
grep -q '^FvInsert: .*: free .* in the DXE volume$' "$work/after.txt" || fail "no free-space line after the listing"

old=$(grep -c "$QUORLANE_GUID" "$work/before.txt")
new=$(grep -c "$QUORLANE_GUID" "$work/after.txt")
# shellcheck disable=SC2015 # all must hold, or the last runs
[ "$old" -eq 1 ] && [ "$new" -eq 1 ] || fail "Quorlane listed $old times before, $new times after the upgrade"
[ "$(grep -c "$PROVIDER_GUID" "$work/after.txt")" -eq 1 ] || fail "the provider is not listed once after the upgrade"
version=$(sed -n "s/.*$QUORLANE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"\\([^\"]*\\)\" build 0\$/\\1/p" "$work/before.txt")
[ -n "$version" ] || fail "no version on Quorlane's line before: $(grep "$QUORLANE_GUID" "$work/before.txt")"
grep -q "$QUORLANE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"$version-upgrade\" build 1\$" "$work/after.txt" \
  || fail "Quorlane's line after: $(grep "$QUORLANE_GUID" "$work/after.txt"), wanted version \"$version-upgrade\" build 1"

# The DXE volume's files in the same order, Quorlane where it was.
order () {
  grep -E '^ +[0-9A-F]{8}-' "$1" | awk '{ print $1 }'
}
cmp -s <(order "$work/before.txt") <(order "$work/after.txt") || fail "the files' order changed"

"$tool" --in "$before" --out "$work/refused.fd" "$ffs" 2>"$work/refused.err" && fail "without --replace the file was taken"
# shellcheck disable=SC2015 # all must hold, or the last runs
grep -q "is already in the DXE volume" "$work/refused.err" && [ ! -e "$work/refused.fd" ] \
  || fail "without --replace: $(cat "$work/refused.err")"

echo "PASS upgrade: Quorlane $version replaced by $version-upgrade (build 1), listed once, order kept"
