#!/usr/bin/env bash
# The Debian package as a user gets it, first unpacked with dpkg-deb -x into
# a scratch folder and read from there, then installed with apt into a
# clean Debian 12 root and a clean Debian 13 root (Test/Debian/debian-root.sh)
# and used there, never from the build.
#   check-package.sh <quorlane_<version>_amd64.deb> <version> <outdir>
# Unpacked: the control fields, the layout (one command, quorlane, and none
# of the per-tool names), each man page with every section its .h2m file
# gives and the synopsis of its subcommand, the user's guides and none of
# the maintainer's documents, no image that a key of the build's own signs
# and no signed copy that is not its packaged image plus a signature, the
# packaged Quorlane.ffs put into Debian's OVMF_CODE_4M.fd and listed, and
# lintian. Installed (Test/Package/in-root.sh, in each root): every
# subcommand, the man pages where man looks, the bash completion where
# bash-completion loads it.
# Settings from the environment:
#   OVMF_DIR       where OVMF_CODE_4M.fd is (default: /usr/share/OVMF)
#   QUORLANE_BUILD_DIR  the build folder (default: build/ of this checkout)
#   PACKAGE_ROOTS  the releases to install into (default: bookworm trixie;
#                  empty: none)
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <package.deb> <version> <outdir>" >&2
  exit 2
fi
deb=$1 version=$2 outdir=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORLANE_BUILD_DIR:-$root/build}
ovmf=${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.fd
for file in "$deb" "$ovmf" "$build/guids/expected.sh" "$build/tools/Measure"; do
  if [ ! -f "$file" ]; then
    echo "FAIL package: $file is missing (run make package first)" >&2
    exit 2
  fi
done
# shellcheck source=/dev/null
. "$build/guids/expected.sh"

failures=0
fail () { echo "FAIL package: $*" >&2; failures=$((failures + 1)); }

rm -rf "$outdir"
mkdir -p "$outdir"
dest=$outdir/root
dpkg-deb -x "$deb" "$dest" || { fail "dpkg-deb -x $deb"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: quorlane Version: $version Architecture: amd64 " ] ||
  fail "control: $(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')"

# Everything lands under /usr; one program on the PATH, lowercase.
stray=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v -e '^\./$' -e '^\./usr/' || true)
[ -z "$stray" ] || fail "files outside /usr: $stray"
programs=$(cd "$dest/usr" && find bin sbin -type f 2>/dev/null | sort | tr '\n' ' ')
[ "$programs" = "bin/quorlane " ] || fail "programs on the PATH: '$programs', not bin/quorlane alone"
quorlane=$dest/usr/bin/quorlane
subcommands=$("$quorlane" help | sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' | grep -vx help)
[ -n "$subcommands" ] || fail "quorlane help lists no subcommand"
for file in usr/lib/quorlane/QuorlaneSettings-static usr/share/quorlane/Quorlane.efi usr/share/quorlane/Quorlane.ffs \
  usr/share/quorlane/DebugMask.efi usr/share/quorlane/DebugMask.man usr/share/man/man1/quorlane.1.gz \
  usr/share/bash-completion/completions/quorlane usr/share/doc/quorlane/Installing.md \
  usr/share/doc/quorlane/copyright usr/share/doc/quorlane/changelog.gz; do
  [ -f "$dest/$file" ] || fail "$file is not in the package"
done

got=$("$dest/usr/lib/quorlane/QuorlaneSettings-static" --version 2>&1)
[ "$got" = "QuorlaneSettings $version" ] || fail "QuorlaneSettings-static --version: '$got'"
file -b "$dest/usr/lib/quorlane/QuorlaneSettings-static" | grep -q 'statically linked' ||
  fail "QuorlaneSettings-static is not statically linked"

# Each man page: what help2man could lose or get wrong. Every section the
# page's .h2m gives, the sections it makes itself, the NAME line of the
# page (not of the program) with the subcommand's summary, and the
# subcommand's synopsis as its --help states it. quorlane(1) names each
# subcommand's page.
page_text () { zcat "$1" | sed -e 's/\\-/-/g' -e 's/\\f[BIR]//g' -e 's/\\,//g' -e 's/\\\///g'; }
check_page () {  # <page> <section> <.h2m> [<subcommand>]
  local page=$1 section=$2 source=$3 sub=${4:-} file text heading usage summary
  file=$dest/usr/share/man/man$section/$page.$section.gz
  text=$(page_text "$file" 2>/dev/null) || { fail "$page($section): not in the package, or not gzip"; return; }
  while read -r heading; do
    grep -qxF ".SH $heading" <<<"$text" || grep -qxF ".SH \"$heading\"" <<<"$text" || fail "$page($section): no $heading section"
  done < <(sed -n 's/^\[\(.*\)\]$/\1/p' "$source"; printf '%s\n' NAME SYNOPSIS DESCRIPTION OPTIONS)
  summary=$("$quorlane" help | sed -n "s/^  ${sub:-quorlane} \{1,\}//p")
  [ -n "$sub" ] || summary=$(sed -n 's/^\.TH.*//;/^\.SH NAME$/{n;s/^quorlane - //p}' <<<"$text")
  grep -qxF "$page - $summary" <<<"$text" || fail "$page($section): NAME is not '$page - $summary'"
  usage=$("$quorlane" ${sub:+"$sub"} --help | sed -n '1s/^Usage: //p')
  # help2man sets the program's name on a .B line and the rest below it.
  grep -qxF "$usage" <<<"$(sed -n '/^\.SH SYNOPSIS$/,/^\.SH /p' <<<"$text" | sed '/^\.SH/d; s/^\.B //' | paste -sd' ')" ||
    fail "$page($section): the synopsis is not '$usage'"
}
check_page quorlane 1 "$root/Tools/Host/Quorlane/quorlane.h2m"
for sub in $subcommands; do
  source=$(find "$root/Tools/Host" -name "quorlane-$sub.h2m" | head -1)
  [ -n "$source" ] || { fail "no Tools/Host/*/quorlane-$sub.h2m"; continue; }
  section=$(cd "$dest/usr/share/man" && find . -name "quorlane-$sub.*.gz" | sed 's/^\.\/man\([0-9]\).*/\1/')
  [ -n "$section" ] || { fail "quorlane $sub has no man page in the package"; continue; }
  check_page "quorlane-$sub" "$section" "$source" "$sub"
  page_text "$dest/usr/share/man/man1/quorlane.1.gz" | grep -qF "quorlane-$sub ($section)" ||
    fail "quorlane(1) does not name quorlane-$sub($section)"
done

# The user's guides only: none of the maintainer's documents (the rigs,
# benchmarks, the build), by name, and nothing else that names the rig.
docs=$dest/usr/share/doc/quorlane
for doc in "$root"/Docs/Maintainer/*.md; do
  [ ! -e "$docs/$(basename "$doc")" ] || fail "the maintainer's $(basename "$doc") is in the package"
done
for doc in "$root"/Docs/User/*.md; do
  [ -f "$docs/$(basename "$doc")" ] || fail "the user's $(basename "$doc") is not in the package"
done
extra=$(cd "$docs" && find . -type f ! -name copyright ! -name changelog.gz ! -name README.md | sort |
  while read -r file; do [ -f "$root/Docs/User/$file" ] || echo "$file"; done)
[ -z "$extra" ] || fail "in the doc folder and not a user's guide: $extra"

# No image signed by a key of the build's own (the rig's throw-away PK,
# KEK, db and never-enrolled keys), and a signed copy only as its packaged
# image plus a signature.
mapfile -t build_certs < <(find "$build/keys" "$build/secure-boot/keys" -name '*.crt' 2>/dev/null)
while read -r image; do
  for cert in "${build_certs[@]}"; do
    ! sbverify --cert "$cert" "$image" >/dev/null 2>&1 || fail "${image#"$dest"} is signed with the build's own key $cert"
  done
done < <(find "$dest" -name '*.efi')
for signed in "$dest"/usr/share/quorlane/signed/*.efi; do
  [ -f "$signed" ] || continue
  digests=$("$build/tools/Measure" --pe "$dest/usr/share/quorlane/$(basename "$signed")" --pe "$signed" | grep -o 'SHA-256 [0-9a-f]*' | sort -u | wc -l)
  [ "$digests" = 1 ] || fail "signed/$(basename "$signed") is not the packaged $(basename "$signed") plus a signature"
done

# The upgrade path's first step: the packaged driver into Debian's OVMF.
ffs=$dest/usr/share/quorlane/Quorlane.ffs
if "$quorlane" insert --in "$ovmf" --out "$outdir/OVMF_CODE.fd" "$ffs" >"$outdir/insert.log" 2>&1; then
  "$quorlane" list "$outdir/OVMF_CODE.fd" >"$outdir/list.txt" 2>&1 || fail "quorlane list: $(tail -1 "$outdir/list.txt")"
  lines=$(grep -c "^ *$EXPECTED_QUORLANE_FILE_GUID DRIVER [0-9]* bytes \"Quorlane\" version \"$version\" build 0, depends on $EXPECTED_HII_SOURCE_GUID\$" "$outdir/list.txt")
  [ "$lines" = 1 ] || fail "quorlane list shows Quorlane $version $lines times, not once (see $outdir/list.txt)"
  if "$quorlane" insert --in "$outdir/OVMF_CODE.fd" --out "$outdir/again.fd" "$ffs" >"$outdir/again.log" 2>&1; then
    fail "quorlane insert put Quorlane in a second time"
  elif [ -e "$outdir/again.fd" ]; then
    fail "quorlane insert refused, yet wrote $outdir/again.fd"
  fi
else
  fail "quorlane insert into $ovmf: $(tail -1 "$outdir/insert.log")"
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$outdir/lintian.txt" 2>&1 || fail "lintian: $(grep '^E:' "$outdir/lintian.txt" | head -3)"
else
  fail "lintian is not installed"
fi

# Installed with apt on a clean machine of each release.
measured=$("$build/tools/Measure" --pe "$dest/usr/share/quorlane/Quorlane.efi" | grep -o 'SHA-256 [0-9a-f]*')
for suite in ${PACKAGE_ROOTS-bookworm trixie}; do
  target=$outdir/$suite
  if ! "$root/Test/Debian/debian-root.sh" "$suite" "$target" >"$outdir/$suite.log" 2>&1; then
    fail "no clean $suite root: $(tail -1 "$outdir/$suite.log")"
    continue
  fi
  mkdir -p "$target/check"
  cp "$deb" "$target/check/quorlane.deb"
  cp "$ovmf" "$target/check/OVMF_CODE_4M.fd"
  cp "$root/Test/Package/in-root.sh" "$target/check/"
  if "$root/Test/Debian/debian-root.sh" --run "$target" VERSION="$version" QUORLANE_DIGEST="$measured" \
    QUORLANE_FILE_GUID="$EXPECTED_QUORLANE_FILE_GUID" SUBCOMMANDS="$(tr '\n' ' ' <<<"$subcommands" | sed 's/ $//')" \
    bash /check/in-root.sh >>"$outdir/$suite.log" 2>&1; then
    echo "package: installed and used on a clean $suite root"
    rm -rf "$target"  # 300 MB; a failed one stays for a look
  else
    fail "installed on $suite: $(grep '^FAIL' "$outdir/$suite.log" | head -5 | tr '\n' ' ')(see $outdir/$suite.log)"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "FAIL package: $failures check(s) failed" >&2
  exit 1
fi
echo "PASS package: $(basename "$deb") unpacked and installed (${PACKAGE_ROOTS-bookworm trixie}), quorlane at $version, Quorlane inserted and listed, lintian: no error"
