#!/bin/bash
# The checks on Debian 13's OVMF builds, when the firmware build fetched the
# package (cmake/Debian13Firmware.cmake):
#
#   run-debian13.sh dispatch <outroot>     every line of dispatched-debian13.txt
#                                          (run-dispatched.sh)
#   run-debian13.sh secure-boot <outroot>  our enrolled store on the strict-NX
#       Secure Boot build, every check of run-secure-boot.sh: the signed
#       driver from the ESP loads and publishes; the unsigned one is refused
#       (and loads on the package's empty store); one signed by a key never
#       enrolled is refused; one with its level word patched, then signed,
#       reports that level; an unsigned boot application is refused (the
#       build has no Shell to refuse); the unsigned driver built into the
#       flash works
#
# Without the package (no archive was reachable when the build ran) nothing
# is booted: one "NOT RUN" line and exit status 77, which ctest reports as
# not run, never as passed. QUORLANE_DEBIAN13=required (CI, whose machines
# reach the archive) makes that a failure instead, status 1.
set -uo pipefail

if [ $# -ne 2 ] || { [ "$1" != dispatch ] && [ "$1" != secure-boot ]; }; then
  echo "usage: $0 dispatch|secure-boot <outroot>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
firmware=${QUORLANE_BUILD_DIR:-$root/build}/firmware
readonly NOT_RUN=77

images=()
for code in OVMF_CODE_4M.fd OVMF_CODE_4M.secboot.fd OVMF_CODE_4M.secboot.strictnx.fd OVMF.fd; do
  images+=("$firmware/debian13/$code")
done
[ "$1" = dispatch ] && for code in OVMF_CODE_4M.fd OVMF_CODE_4M.secboot.fd OVMF_CODE_4M.secboot.strictnx.fd OVMF.fd; do
  images+=("$firmware/stock/debian13/$code")
done
for image in "${images[@]}"; do
  if [ ! -f "$image" ]; then
    if [ "${QUORLANE_DEBIAN13:-}" = required ]; then
      echo "FAIL debian13 $1: $image is missing (the build could not fetch Debian 13's ovmf; see its configure line)"
      exit 1
    fi
    echo "NOT RUN debian13 $1: $image is missing (the build could not fetch Debian 13's ovmf; see its configure line)"
    exit "$NOT_RUN"
  fi
done

case $1 in
  dispatch)
    exec "$here/run-dispatched.sh" "$2" "$here/dispatched-debian13.txt"
    ;;
  secure-boot)
    # The store enrolled on Debian 12's Secure Boot build serves: both keep
    # their authenticated variables in the same store format. The package's
    # empty store: installed on Debian 13, fetched into build/debian13
    # elsewhere.
    ovmf13=${QUORLANE_BUILD_DIR:-$root/build}/debian13/root/usr/share/OVMF
    [ -f /usr/share/OVMF/OVMF_CODE_4M.secboot.strictnx.fd ] && ovmf13=/usr/share/OVMF
    SECURE_BOOT_CODE=$firmware/stock/debian13/OVMF_CODE_4M.secboot.strictnx.fd \
    SECURE_BOOT_DISPATCHED=$firmware/debian13/OVMF_CODE_4M.secboot.strictnx.fd \
    SECURE_BOOT_EMPTY_VARS=$ovmf13/OVMF_VARS_4M.fd \
    SECURE_BOOT_CHECKS="signed unsigned unsigned-trusted unenrolled-key level-word unsigned-app dispatched" \
      exec "$root/Test/SecureBoot/run-secure-boot.sh" "$2"
    ;;
esac
