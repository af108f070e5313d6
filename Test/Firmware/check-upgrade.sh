#!/bin/bash
# The upgrade of Quorlane in an image where it is not the last file, as
# FvInsert --list shows it and as FvInsert reports it (Upgrade.cmake):
# test/OVMF_CODE-upgradefrom.fd holds Quorlane of the build's version with
# the provider after it; test/OVMF_CODE-upgraded.fd (FvInsert --replace with
# test/Quorlane-upgrade.ffs, version "<that>-upgrade", build 1, its level
# word patched) holds one Quorlane, of the new version, and the provider
# once, in the same order, the provider moved with it. Without --replace the
# same insertion is refused; --replace of the upgrade says "Quorlane <old> →
# <new>". That the new code is the one that runs is the upgraded image's
# boot in dispatched.txt (its debug mask protocol reports the patched word).
#
#   check-upgrade.sh <firmware folder> <FvInsert> <guids/expected.sh>
set -uo pipefail

usage="usage: $0 <firmware folder> <FvInsert> <guids/expected.sh>"
firmware=${1:?$usage}
tool=${2:?$usage}
guids=${3:?$usage}
before=$firmware/test/OVMF_CODE-upgradefrom.fd
after=$firmware/test/OVMF_CODE-upgraded.fd
ffs=$firmware/test/Quorlane-upgrade.ffs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail () {
  echo "FAIL upgrade: $*"
  exit 1
}

for file in "$before" "$after" "$ffs" "$tool" "$guids"; do
  [ -e "$file" ] || fail "$file missing (make firmware-test builds it)"
done

# The names the tests expect, as the build wrote them from Test/Include/ExpectedGuids.h.
# shellcheck source=/dev/null
. "$guids" || fail "cannot read $guids"
quorlane=${EXPECTED_QUORLANE_FILE_GUID:?$guids names no EXPECTED_QUORLANE_FILE_GUID}
provider=${EXPECTED_TEST_HII_PROVIDER_FILE_GUID:?$guids names no EXPECTED_TEST_HII_PROVIDER_FILE_GUID}

"$tool" --list "$before" >"$work/before.txt" 2>"$work/before.err" || fail "--list $before: $(cat "$work/before.err")"
"$tool" --list "$after" >"$work/after.txt" 2>"$work/after.err" || fail "--list $after: $(cat "$work/after.err")"
grep -q '^FvInsert: .*: free .* in the DXE volume$' "$work/after.txt" || fail "no free-space line after the listing"

old=$(grep -c "$quorlane" "$work/before.txt")
new=$(grep -c "$quorlane" "$work/after.txt")
# shellcheck disable=SC2015 # all must hold, or the last runs
[ "$old" -eq 1 ] && [ "$new" -eq 1 ] || fail "Quorlane listed $old times before, $new times after the upgrade"
[ "$(grep -c "$provider" "$work/after.txt")" -eq 1 ] || fail "the provider is not listed once after the upgrade"
version=$(sed -n "s/.*$quorlane DRIVER [0-9]* bytes \"Quorlane\" version \"\\([^\"]*\\)\" build 0, depends on .*\$/\\1/p" "$work/before.txt")
[ -n "$version" ] || fail "no version on Quorlane's line before: $(grep "$quorlane" "$work/before.txt")"
grep -q "$quorlane DRIVER [0-9]* bytes \"Quorlane\" version \"$version-upgrade\" build 1, depends on " "$work/after.txt" \
  || fail "Quorlane's line after: $(grep "$quorlane" "$work/after.txt"), wanted version \"$version-upgrade\" build 1"

# The DXE volume's files in the same order, Quorlane where it was, and a file after it.
order () {
  grep -E '^ +[0-9A-F]{8}-' "$1" | awk '{ print $1 }'
}
order "$work/before.txt" >"$work/before.order"
cmp -s "$work/before.order" <(order "$work/after.txt") || fail "the files' order changed"
grep -A1 "^$quorlane\$" "$work/before.order" | grep -q "^$provider\$" \
  || fail "the provider does not follow Quorlane in $before: nothing after it moves"

"$tool" --in "$before" --out "$work/refused.fd" "$ffs" 2>"$work/refused.err" && fail "without --replace the file was taken"
# shellcheck disable=SC2015 # all must hold, or the last runs
grep -q "is already in the DXE volume" "$work/refused.err" && [ ! -e "$work/refused.fd" ] \
  || fail "without --replace: $(cat "$work/refused.err")"

# The upgrade as a user runs it: its report names both versions, and it
# writes what the build wrote.
"$tool" --in "$before" --out "$work/again.fd" --replace "$ffs" >"$work/again.txt" 2>"$work/again.err" \
  || fail "--replace: $(cat "$work/again.err")"
grep -q "^FvInsert: $work/again.fd: Quorlane $version → $version-upgrade ($quorlane), depends on " "$work/again.txt" \
  || fail "the upgrade's report: $(head -n 1 "$work/again.txt")"
cmp -s "$work/again.fd" "$after" || fail "--replace made another image than $after"

echo "PASS upgrade: Quorlane $version replaced by $version-upgrade (build 1) before the provider, listed once, order kept"
