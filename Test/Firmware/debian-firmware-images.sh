#!/bin/bash
# Fetches, once, the firmware images of Debian's packages for other machines
# than x86-64 (the release the machine runs) into <cache>, and prints the
# folder that holds them: <cache>/<package>_<version>/usr/share/...
#
#   debian-firmware-images.sh <cache>     (check-layouts.sh: build/firmware-packages)
#
# ovmf-ia32 (IA32 OVMF), qemu-efi-aarch64 (AAVMF, QEMU_EFI) and qemu-efi-arm
# (their 32-bit Arm counterparts): each taken with `apt-get download` (the
# candidate version of the machine's apt lists; `apt-get update` first if
# they name none) and unpacked with `dpkg-deb -x`. A package of that version
# already unpacked in the cache is used as it is.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <cache>" >&2
  exit 2
fi
cache=$1
readonly PACKAGES=(ovmf-ia32 qemu-efi-aarch64 qemu-efi-arm)

candidate () {
  apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: \(.*\)$/\1/p' | grep -v '^(none)$' | head -n 1
}

mkdir -p "$cache"
for package in "${PACKAGES[@]}"; do
  version=$(candidate "$package")
  if [ -z "$version" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
    version=$(candidate "$package")
  fi
  if [ -z "$version" ]; then
    echo "debian-firmware-images.sh: apt-cache has no candidate for $package (run apt-get update as root)" >&2
    exit 1
  fi
  folder=$cache/${package}_${version//:/%}
  [ -d "$folder/usr/share" ] && continue
  work=$(mktemp -d "$cache/fetch.XXXXXX")
  # apt-get download writes into the current folder; as root it warns that
  # the sandbox user cannot reach it, which changes nothing.
  if ! (cd "$work" && apt-get download -qq "$package=$version" >/dev/null 2>&1); then
    rm -rf "$work"
    echo "debian-firmware-images.sh: apt-get download $package=$version failed" >&2
    exit 1
  fi
  dpkg-deb -x "$work"/*.deb "$work/root"
  rm -rf "$folder"
  mv "$work/root" "$folder"
  rm -rf "$work"
done
echo "$cache"
