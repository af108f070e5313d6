#!/bin/bash
# Installs, from Debian's archive, whatever the build and the tests need and
# this machine lacks. Does nothing when everything is there.
set -euo pipefail

need=()
have_cmd () { command -v "$1" >/dev/null 2>&1; }
have_file () { [ -e "$1" ]; }

have_cmd clang++                 || need+=(clang)
have_cmd lld-link                || need+=(lld)
have_cmd cmake                   || need+=(cmake)
have_cmd g++                     || need+=(g++)
have_cmd make                    || need+=(make)
have_file /usr/include/gtest/gtest.h  || need+=(libgtest-dev)
have_file /usr/include/gmock/gmock.h  || need+=(libgmock-dev)
have_file /usr/include/lzma.h       || need+=(liblzma-dev)  # FvInsert
have_cmd qemu-system-x86_64      || need+=(qemu-system-x86)
have_file /usr/share/OVMF/OVMF_CODE_4M.fd || need+=(ovmf)
have_cmd timeout                 || need+=(coreutils)
have_cmd UEFIExtract             || need+=(uefitool-cli)
# make bench: callgrind and the report script.
have_cmd valgrind                || need+=(valgrind)
have_cmd python3                 || need+=(python3)
# Sanitizer and fuzzer runtimes for clang.
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null || need+=(libclang-rt-dev)
for extra in "$@"; do
  need+=("$extra")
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
