#!/bin/bash
# Prints the path of Debian's current amd64 kernel (the full flavour: only it
# has CONFIG_RTC_NVMEM, the CMOS nvmem device the Linux boots use), fetched
# once into <cache> and taken from there afterwards, with its nvram module
# (/dev/nvram, the tool's second CMOS interface) beside it.
#
#   debian-kernel.sh <cache>      (make settings-test: build/linux)
#
# The ABI comes from the dependency of linux-image-amd64 in the apt cache
# (`apt-get update` first if the cache names none): 6.1.0-<n>-amd64 on
# Debian 12, 6.12.<n>+deb13-amd64 on Debian 13. The package is taken with
# `apt-get download` and unpacked with `dpkg-deb -x`, and only its kernel
# image and nvram module are kept: <cache>/vmlinuz-<abi> and
# <cache>/nvram-<abi>.ko. The module is wherever the package has it
# (lib/modules on Debian 12, usr/lib/modules on 13), as nvram.ko or, on
# Debian 13, nvram.ko.xz, which is unpacked here: busybox's insmod loads
# only an uncompressed module. A kernel and module of that ABI already in
# the cache are used as they are.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <cache>" >&2
  exit 2
fi
cache=$1

abi () {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: linux-image-\([0-9][0-9A-Za-z.+-]*-amd64\)$/\1/p' | head -n 1
}

name=$(abi)
if [ -z "$name" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || true
  fi
  name=$(abi)
fi
if [ -z "$name" ]; then
  echo "debian-kernel.sh: apt-cache names no linux-image-<abi>-amd64 for linux-image-amd64 (run apt-get update as root)" >&2
  exit 1
fi

kernel=$cache/vmlinuz-$name
module=$cache/nvram-$name.ko
if [ -s "$kernel" ] && [ -s "$module" ]; then
  echo "$kernel"
  exit 0
fi

mkdir -p "$cache"
# On stderr (stdout is the kernel's path); make test shows this line.
echo "download: Debian's linux-image-$name from the machine's Debian archive, kept in $cache" >&2
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt-get download writes into the current folder; as root it warns that the
# sandbox user cannot reach it, which changes nothing.
if ! (cd "$work" && apt-get download -qq "linux-image-$name" >/dev/null 2>&1); then
  echo "debian-kernel.sh: apt-get download linux-image-$name failed" >&2
  exit 1
fi
dpkg-deb -x "$work"/linux-image-"$name"_*.deb "$work/root"
if [ ! -s "$work/root/boot/vmlinuz-$name" ]; then
  echo "debian-kernel.sh: linux-image-$name holds no boot/vmlinuz-$name" >&2
  exit 1
fi
found_module=$(find "$work/root" -path "*/modules/$name/kernel/drivers/char/nvram.ko*" -type f | head -n 1)
case $found_module in
  *.ko) cp "$found_module" "$module.partial" ;;
  *.ko.xz) xz -dc "$found_module" >"$module.partial" ;;
  *) echo "debian-kernel.sh: linux-image-$name holds no nvram.ko or nvram.ko.xz (modules/$name/kernel/drivers/char/)" >&2
     exit 1 ;;
esac
# Renamed into place last, the kernel after its module: an interrupted fetch
# leaves no kernel without its module.
mv "$module.partial" "$module"
mv "$work/root/boot/vmlinuz-$name" "$kernel.partial"
mv "$kernel.partial" "$kernel"
echo "$kernel"
