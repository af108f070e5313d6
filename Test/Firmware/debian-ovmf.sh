#!/bin/bash
# Fetches one Debian release's `ovmf` package once into <cache> and unpacks
# it there, so that the firmware build can add Quorlane to its images as it
# does to the machine's installed ones: the release the machine does not run
# (Debian 12 fetches 13's, Debian 13 fetches 12's), so that every machine
# tests the builds of both. Prints the folder holding the unpacked package's
# usr/share (<cache>/root), also when it was fetched before.
#
#   debian-ovmf.sh bookworm|trixie <cache>   (the firmware build's step:
#                                             build/debian12, build/debian13)
#
# Nothing in /etc changes: apt runs on a private configuration under
# <cache>/apt (its own source list, lists and package cache) naming the suite
# on the archive that the machine's own sources name for Debian
# (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list and deb822
# *.sources, read at run time; the archive is never written down here).
# The package is taken with `apt-get download` and unpacked with
# `dpkg-deb -x`; the unpacked tree is renamed into place last, so an
# interrupted fetch leaves nothing that looks complete. Without a reachable
# archive it prints one line saying so on stderr and exits 1.
set -euo pipefail

# What the firmware build reads from each release's package.
case "${1:-}" in
  bookworm) FILES=(usr/share/OVMF/OVMF_CODE_4M.fd usr/share/OVMF/OVMF_CODE.fd usr/share/OVMF/OVMF_CODE_4M.secboot.fd
              usr/share/OVMF/OVMF_CODE.secboot.fd usr/share/OVMF/OVMF_VARS_4M.fd usr/share/OVMF/OVMF_VARS.fd
              usr/share/ovmf/OVMF.fd) ;;
  trixie) FILES=(usr/share/OVMF/OVMF_CODE_4M.fd usr/share/OVMF/OVMF_CODE_4M.secboot.fd
            usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd usr/share/OVMF/OVMF_VARS_4M.fd usr/share/ovmf/OVMF.fd) ;;
  *) FILES=() ;;
esac
if [ $# -ne 2 ] || [ ${#FILES[@]} -eq 0 ]; then
  echo "usage: $0 bookworm|trixie <cache>" >&2
  exit 2
fi
readonly SUITE=$1 PACKAGE=ovmf FILES
mkdir -p "$2"
cache=$(cd "$2" && pwd)
root=$cache/root

complete () {
  local file
  for file in "${FILES[@]}"; do
    [ -s "$1/$file" ] || return 1
  done
}

if complete "$root"; then
  echo "$root"
  exit 0
fi

# The build may run this step for several targets at once (each that needs
# the images): one fetch at a time, and a waiting one takes what the first
# fetched.
exec 9>"$cache/.lock"
flock 9
if complete "$root"; then
  echo "$root"
  exit 0
fi

# archive (the machine's own Debian archive and its keyring): shared with
# the clean-root script.
# shellcheck source=Test/Debian/apt-archive.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../Debian/apt-archive.sh"

read -r uri keyring < <(archive) || true
if [ -z "${uri:-}" ]; then
  echo "debian-ovmf.sh: the machine's apt sources name no Debian archive to fetch $SUITE's $PACKAGE from" >&2
  exit 1
fi

apt=$cache/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
signed=
[ -n "${keyring:-}" ] && signed=" [signed-by=$keyring]"
printf 'deb%s %s %s main\n' "$signed" "$uri" "$SUITE" >"$apt/sources.list"
# An empty package status of its own: apt would otherwise take the
# installed ovmf (Debian 13's, on a Debian 13 machine fetching bookworm's)
# as the candidate, which the suite's list does not carry.
: >"$apt/status"
options=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$apt/lists" -o Dir::State::status="$apt/status" -o Dir::Cache="$apt/cache"
  -o APT::Sandbox::User=root -qq)

# apt's messages of a failed fetch are kept here.
failed=$cache/apt/unreachable
# On stderr (stdout is the unpacked root); make test shows this line.
echo "download: $PACKAGE of $SUITE from the machine's Debian archive, kept in $cache" >&2
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! apt-get "${options[@]}" update >"$work/apt.log" 2>&1 ||
   ! grep -q . "$apt"/lists/*_Packages* 2>/dev/null ||
   ! (cd "$work" && apt-get "${options[@]}" download "$PACKAGE") >>"$work/apt.log" 2>&1; then
  mv "$work/apt.log" "$failed"
  echo "debian-ovmf.sh: $SUITE's $PACKAGE could not be fetched from the machine's Debian archive (apt's messages: $failed)" >&2
  exit 1
fi
rm -f "$failed"
deb=$(find "$work" -maxdepth 1 -name "${PACKAGE}_*_all.deb" | head -n 1)
if [ -z "$deb" ]; then
  echo "debian-ovmf.sh: apt-get download $PACKAGE wrote no ${PACKAGE}_*_all.deb" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$work/root"
if ! complete "$work/root"; then
  echo "debian-ovmf.sh: $(basename "$deb") lacks one of ${FILES[*]}" >&2
  exit 1
fi
dpkg-deb -f "$deb" Version >"$work/root/version"
rm -rf "$root"
mv "$work/root" "$root"
echo "$root"
