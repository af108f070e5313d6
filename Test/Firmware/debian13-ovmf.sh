#!/bin/bash
# Fetches Debian 13's (trixie) `ovmf` package once into <cache> and unpacks
# it there, so that the firmware build can add Quorlane to its images as it
# does to Debian 12's installed ones. Prints the folder holding the unpacked
# package's usr/share (<cache>/root), also when it was fetched before.
#
#   debian13-ovmf.sh <cache>      (the firmware build: build/debian13)
#
# Nothing in /etc changes: apt runs on a private configuration under
# <cache>/apt (its own source list, lists and package cache) naming suite
# trixie on the archive that the machine's own sources name for Debian
# (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list and deb822
# *.sources, read at run time; the archive is never written down here).
# The package is taken with `apt-get download` and unpacked with
# `dpkg-deb -x`; the unpacked tree is renamed into place last, so an
# interrupted fetch leaves nothing that looks complete. Without a reachable
# archive it prints one line saying so on stderr and exits 1.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <cache>" >&2
  exit 2
fi
mkdir -p "$1"
cache=$(cd "$1" && pwd)
root=$cache/root
readonly SUITE=trixie PACKAGE=ovmf
# What the firmware build reads from the package.
readonly FILES=(usr/share/OVMF/OVMF_CODE_4M.fd usr/share/OVMF/OVMF_CODE_4M.secboot.fd
  usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd usr/share/OVMF/OVMF_VARS_4M.fd usr/share/ovmf/OVMF.fd)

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

# archive (Test/Debian/apt-archive.sh): the Debian archive of the machine's
# own apt sources, and its keyring.
# shellcheck source=Test/Debian/apt-archive.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../Debian/apt-archive.sh"
read -r uri keyring < <(archive) || true
if [ -z "${uri:-}" ]; then
  echo "debian13-ovmf.sh: the machine's apt sources name no Debian archive to fetch $SUITE's $PACKAGE from" >&2
  exit 1
fi

apt=$cache/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
signed=
[ -n "${keyring:-}" ] && signed=" [signed-by=$keyring]"
printf 'deb%s %s %s main\n' "$signed" "$uri" "$SUITE" >"$apt/sources.list"
options=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root -qq)

# A failed fetch is not retried for an hour: every configure of the build
# asks, and each try without a network waits for apt's time-outs.
failed=$cache/apt/unreachable
if [ -n "$(find "$failed" -mmin -60 2>/dev/null)" ]; then
  echo "debian13-ovmf.sh: $SUITE's $PACKAGE could not be fetched within the last hour (apt's messages: $failed; remove it to try again)" >&2
  exit 1
fi
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! apt-get "${options[@]}" update >"$work/apt.log" 2>&1 ||
   ! grep -q . "$apt"/lists/*_Packages* 2>/dev/null ||
   ! (cd "$work" && apt-get "${options[@]}" download "$PACKAGE") >>"$work/apt.log" 2>&1; then
  mv "$work/apt.log" "$failed"
  echo "debian13-ovmf.sh: $SUITE's $PACKAGE could not be fetched from the machine's Debian archive (apt's messages: $failed)" >&2
  exit 1
fi
rm -f "$failed"
deb=$(find "$work" -maxdepth 1 -name "${PACKAGE}_*_all.deb" | head -n 1)
if [ -z "$deb" ]; then
  echo "debian13-ovmf.sh: apt-get download $PACKAGE wrote no ${PACKAGE}_*_all.deb" >&2
  exit 1
fi
dpkg-deb -x "$deb" "$work/root"
if ! complete "$work/root"; then
  echo "debian13-ovmf.sh: $(basename "$deb") lacks one of ${FILES[*]}" >&2
  exit 1
fi
dpkg-deb -f "$deb" Version >"$work/root/version"
rm -rf "$root"
mv "$work/root" "$root"
echo "$root"
