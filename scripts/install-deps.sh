#!/bin/bash
# Installs, from Debian's archive, the packages of scripts/debian-packages.txt
# that this machine lacks (and any named on the command line). Does nothing
# when everything is there.
#
#   install-deps.sh [package ...]
#   install-deps.sh --list      print the list, one package a line (.ci/run
#                               installs all of it on a fresh machine)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The list without comments and blank lines.
mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/debian-packages.txt" | grep -v '^$')
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
packages+=("$@")

need=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    need+=("$package")
  fi
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${need[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
