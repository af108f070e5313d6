#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked with dpkg-deb -x into a
# scratch folder and used from there alone, never from the build.
#   check-package.sh <quorlane_<version>_amd64.deb> <version> <outdir>
# Checks: the package's own version and layout; every tool answers
# --version with <version>; each man page has its exit status, examples
# and every option its tool's --help names; the unpacked FvInsert puts the
# unpacked Quorlane.ffs into Debian's OVMF_CODE_4M.fd (the firmware's DXE
# dispatcher then finds it), --list shows it once with <version>, and a
# second insertion without --replace is refused; lintian reports no error.
# Settings from the environment:
#   OVMF_DIR   where OVMF_CODE_4M.fd is (default: /usr/share/OVMF)
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <package.deb> <version> <outdir>" >&2
  exit 2
fi
deb=$1 version=$2 outdir=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
ovmf=${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.fd
for file in "$deb" "$ovmf" "${QUORLANE_BUILD_DIR:-$root/build}/guids/expected.sh"; do
  if [ ! -f "$file" ]; then
    echo "FAIL package: $file is missing (run make package first)" >&2
    exit 2
  fi
done
# shellcheck source=/dev/null
. "${QUORLANE_BUILD_DIR:-$root/build}/guids/expected.sh"

failures=0
fail () { echo "FAIL package: $*" >&2; failures=$((failures + 1)); }

rm -rf "$outdir"
mkdir -p "$outdir"
dest=$outdir/root
dpkg-deb -x "$deb" "$dest" || { fail "dpkg-deb -x $deb"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: quorlane Version: $version Architecture: amd64 " ] ||
  fail "control: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"

# Everything lands under /usr; QuorlaneSettings is root's.
stray=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$stray" ] || fail "files outside /usr: $stray"
for file in usr/bin/FfsBuild usr/bin/FvInsert usr/bin/Measure usr/sbin/QuorlaneSettings usr/lib/quorlane/QuorlaneSettings-static \
  usr/share/quorlane/Quorlane.efi usr/share/quorlane/Quorlane.ffs usr/share/quorlane/DebugMask.efi \
  usr/share/quorlane/DebugMask.man usr/share/man/man1/FfsBuild.1.gz usr/share/man/man1/FvInsert.1.gz usr/share/man/man1/Measure.1.gz \
  usr/share/man/man8/QuorlaneSettings.8.gz usr/share/doc/quorlane/README.md usr/share/doc/quorlane/Installing.md \
  usr/share/doc/quorlane/copyright usr/share/doc/quorlane/changelog.gz; do
  [ -f "$dest/$file" ] || fail "$file is not in the package"
done

# Each tool, and the static copy, from the unpacked tree.
for tool in bin/FfsBuild bin/FvInsert bin/Measure sbin/QuorlaneSettings lib/quorlane/QuorlaneSettings-static; do
  name=${tool##*/}
  name=${name%-static}
  got=$("$dest/usr/$tool" --version 2>&1)
  [ "$got" = "$name $version" ] || fail "$tool --version: '$got', not '$name $version'"
done
file -b "$dest/usr/lib/quorlane/QuorlaneSettings-static" | grep -q 'statically linked' ||
  fail "QuorlaneSettings-static is not statically linked"

# Each man page: its exit status, examples, and every option of --help.
for page in man1/FfsBuild.1.gz:bin/FfsBuild man1/FvInsert.1.gz:bin/FvInsert man1/Measure.1.gz:bin/Measure man8/QuorlaneSettings.8.gz:sbin/QuorlaneSettings; do
  text=$(zcat "$dest/usr/share/man/${page%%:*}" | sed 's/\\-/-/g') || { fail "${page%%:*}: not gzip"; continue; }
  for heading in '.SH NAME' '.SH DESCRIPTION' '.SH OPTIONS' '.SH "EXIT STATUS"' '.SH EXAMPLES'; do
    grep -qF -- "$heading" <<<"$text" || fail "${page%%:*}: no $heading"
  done
  while read -r option; do
    grep -qF -- "$option" <<<"$text" || fail "${page%%:*}: $option is not documented"
  done < <("$dest/usr/${page#*:}" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
done

# The upgrade path's first step: the packaged driver into Debian's OVMF.
fvinsert=$dest/usr/bin/FvInsert
ffs=$dest/usr/share/quorlane/Quorlane.ffs
if "$fvinsert" --in "$ovmf" --out "$outdir/OVMF_CODE.fd" "$ffs" >"$outdir/insert.log" 2>&1; then
  "$fvinsert" --list "$outdir/OVMF_CODE.fd" >"$outdir/list.txt" 2>&1 || fail "FvInsert --list: $(tail -1 "$outdir/list.txt")"
  lines=$(grep -c "^ *$EXPECTED_QUORLANE_FILE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"$version\" build 0, depends on $EXPECTED_HII_SOURCE_GUID\$" "$outdir/list.txt")
  [ "$lines" = 1 ] || fail "FvInsert --list shows Quorlane $version $lines times, not once (see $outdir/list.txt)"
  if "$fvinsert" --in "$outdir/OVMF_CODE.fd" --out "$outdir/again.fd" "$ffs" >"$outdir/again.log" 2>&1; then
    fail "FvInsert put Quorlane in a second time without --replace"
  elif [ -e "$outdir/again.fd" ]; then
    fail "FvInsert refused, yet wrote $outdir/again.fd"
  fi
else
  fail "FvInsert into $ovmf: $(tail -1 "$outdir/insert.log")"
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$outdir/lintian.txt" 2>&1 || fail "lintian: $(grep '^E:' "$outdir/lintian.txt" | head -3)"
else
  fail "lintian is not installed"
fi

if [ "$failures" -ne 0 ]; then
  echo "FAIL package: $failures check(s) failed" >&2
  exit 1
fi
echo "PASS package: $(basename "$deb") unpacked, its tools at $version, Quorlane inserted and listed, lintian: no error"
