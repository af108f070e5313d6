#!/bin/bash
# Clean Debian roots for the tests that must see a fresh machine of one
# release (the build and tests on Debian 13, the package installed on
# Debian 12 and 13).
#
#   debian-root.sh [--cache <folder>] <suite> <root>
#       makes <root> a clean root of <suite> (bookworm, trixie): a minbase
#       debootstrap from the machine's own Debian archive, made once into
#       <cache>/<suite>.tar (default cache: build/debian-roots of this
#       checkout) and unpacked afresh on every call, so each test starts
#       from the same pristine root whatever the one before it left.
#   debian-root.sh --run [--bind <host folder>:<folder inside>]... <root>
#                  [<name>=<value>]... <command> [<argument>]...
#       runs <command> as root inside <root>, with /proc, /sys and /dev
#       (QEMU's /dev/kvm, /dev/pts) mounted and the host's resolv.conf, in
#       a mount namespace of its own, so that nothing stays mounted when it
#       ends, however it ends. The environment is a plain login's (PATH,
#       HOME, LANG=C.UTF-8, DEBIAN_FRONTEND=noninteractive) plus the
#       <name>=<value> given. Its exit status is the command's.
#
# The root's apt sources name the archive that the machine's own sources
# name (read at run time by Test/Debian/apt-archive.sh, never written into
# the repository), with the suite asked for. A <root> that exists must be
# one this script made (it holds .debian-root) or empty: nothing else is
# ever removed. An interrupted fetch leaves no tarball behind.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly MARK=.debian-root

fail () {
  echo "debian-root.sh: $*" >&2
  exit 1
}

usage () {
  sed -n '/^#   debian-root.sh/,/^#$/p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# A folder with anything mounted on or below it (a run that did not end in
# its own namespace) is never removed or unpacked over.
mounted_below () {
  awk -v dir="$1" '$5 == dir || index($5, dir "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo
}

run_in_root () {
  local binds=()
  while [ $# -gt 0 ]; do
    case $1 in
      --bind)
        if [ $# -lt 2 ] || [[ $2 != *:/* ]]; then
          usage
        fi
        binds+=("$2")
        shift 2
        ;;
      *) break ;;
    esac
  done
  [ $# -ge 2 ] || usage
  local root
  root=$(cd "$1" 2>/dev/null && pwd) || fail "no root $1"
  shift
  [ -f "$root/$MARK" ] || fail "$root is not a root made by debian-root.sh"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  # The mounts are made inside the new namespace (private propagation), so
  # they go with it. Inside a chroot (this script run in a root by its own
  # --run: make test in a Debian root) "/" is no mount point and its
  # propagation cannot be changed; the mounts there are already the private
  # ones of the enclosing --run's namespace.
  local propagation=private
  if ! mountpoint -q /; then
    propagation=unchanged
  fi
  # shellcheck disable=SC2016 # the script runs in the new namespace's bash
  exec unshare --mount --propagation "$propagation" --fork -- bash -euo pipefail -c '
    root=$1
    count=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    while [ "$count" -gt 0 ]; do
      host=${1%%:/*}
      inside=/${1#*:/}
      mkdir -p "$host" "$root$inside"
      mount --bind "$host" "$root$inside"
      shift
      count=$((count - 1))
    done
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  ' bash "$root" "${#binds[@]}" "${binds[@]}" "$@"
}

if [ "${1:-}" = --run ]; then
  shift
  run_in_root "$@"
fi

cache=$here/../../build/debian-roots
if [ "${1:-}" = --cache ]; then
  [ $# -ge 2 ] || usage
  cache=$2
  shift 2
fi
[ $# -eq 2 ] || usage
suite=$1
target=$2
if ! [[ $suite =~ ^[a-z]+$ ]] || [ ! -f "/usr/share/debootstrap/scripts/$suite" ]; then
  fail "debootstrap knows no Debian suite '$suite' (bookworm, trixie)"
fi
[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
tarball=$cache/$suite.tar

if [ ! -s "$tarball" ]; then
  # shellcheck source=Test/Debian/apt-archive.sh
  source "$here/apt-archive.sh"
  read -r uri keyring < <(archive) || true
  [ -n "${uri:-}" ] || fail "the machine's apt sources name no Debian archive to debootstrap $suite from"
  echo "debian-root.sh: fetching a minbase Debian $suite (debootstrap, the machine's Debian archive) into $tarball, once"
  work=$(mktemp -d "$cache/$suite.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  options=(--variant=minbase)
  [ -n "${keyring:-}" ] && options+=(--keyring="$keyring")
  if ! debootstrap "${options[@]}" "$suite" "$work/root" "$uri" >"$work/debootstrap.log" 2>&1; then
    mv "$work/debootstrap.log" "$cache/$suite.failed.log"
    fail "debootstrap $suite failed (its messages: $cache/$suite.failed.log)"
  fi
  rm -f "$cache/$suite.failed.log"
  # What debootstrap downloaded is not part of a fresh machine.
  rm -rf "$work/root/var/cache/apt/archives/"*.deb "$work/root/var/lib/apt/lists/"*_Packages*
  tar --numeric-owner --xattrs -C "$work/root" -cf "$work/root.tar" .
  mv "$work/root.tar" "$tarball"
  rm -rf "$work"
  trap - EXIT
fi

mkdir -p "$target"
target=$(cd "$target" && pwd)
case $target in
  / | "$cache" | "$cache"/*) fail "$target cannot be a root" ;;
esac
if [ -n "$(ls -A "$target")" ] && [ ! -f "$target/$MARK" ]; then
  fail "$target holds files and is not a root made by debian-root.sh: not removed"
fi
mounted_below "$target" && fail "something is still mounted under $target: not removed"
rm -rf "$target"
mkdir -p "$target"
tar --numeric-owner --xattrs -C "$target" -xf "$tarball"
echo "$suite $(date -u +%FT%TZ)" >"$target/$MARK"
