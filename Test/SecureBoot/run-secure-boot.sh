#!/bin/bash
# The checks on a platform that enforces Secure Boot: Debian's 4 MiB Secure
# Boot firmware with SMM and secure flash, booted on a fresh copy of the
# enrolled store (our own PK, KEK and db). The firmware's Shell does not
# start under Secure Boot, so every boot starts an application of ours
# signed with the build's db key; each checks SecureBoot 1 and SetupMode 0.
#
#   signed          the signed driver, loaded by the test application: loads,
#                   starts and publishes as in provider-present
#   unsigned        the driver as built, first read through by Measure (a
#                   well-formed PE image: the firmware refuses a file that is
#                   none with the same Access Denied): LoadImage refuses it,
#                   nothing carries either of its GUIDs
#   unsigned-control  the same check on the driver cut inside its headers:
#                   it must fail, before anything boots
#   unsigned-trusted  the same bytes on the same firmware and machine with
#                   Debian's empty store (Secure Boot off): they load and
#                   publish as in provider-present, so the refusal above is
#                   Secure Boot's, not a broken file's
#   unenrolled-key  the driver signed with a key no store holds: the same
#                   refusal; first, the file verifies against its own
#                   certificate (sbverify) and not db's, and with the
#                   signature taken off (sbattach --remove) it is the
#                   unsigned driver but for the PE checksum
#   level-word      the driver with DefaultErrorLevel patched, then signed:
#                   loads and reports the patched level, not CMOS's
#   unsigned-app    an unsigned \EFI\BOOT\BOOTX64.EFI: the boot manager
#                   refuses it (Access Denied), then the firmware's own Shell
#                   (Security Violation), and goes on to the next disk, whose
#                   signed checker finds itself started from a later boot
#                   option
#   dispatched      the firmware with the driver built in: the dispatcher
#                   starts the unsigned driver (the volume is trusted) and it
#                   publishes as in the dispatched provider-present check
#
#   run-secure-boot.sh [outroot]        (default: build/secure-boot/checks)
#
# The images come from `make secure-boot` (build/secure-boot/, the store
# build/firmware/OVMF_VARS_4M.enrolled.fd, the firmware
# build/firmware/debian/ or debian13/OVMF_CODE_4M.secboot.fd). QEMU_JOBS boots run at a
# time (default nproc). Ends with "N passed, M failed"; non-zero on a failure.
# Another Secure Boot build (Test/Firmware/run-debian13.sh): SECURE_BOOT_CODE
# the stock code image, SECURE_BOOT_DISPATCHED the one with the driver built
# in, SECURE_BOOT_EMPTY_VARS its empty store (unsigned-trusted),
# SECURE_BOOT_CHECKS the checks to run (names as above). Whether the build
# carries a UEFI Shell is read from the image: an application file named
# "Shell" in its DXE volume (build/tools/FvInsert --list); Debian 12's Secure
# Boot builds have one, Debian 13's have none, and unsigned-app then
# requires that no boot option names one.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORLANE_BUILD_DIR:-$root/build}
signed=$build/secure-boot
outroot=${1:-$signed/checks}
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
# shellcheck source=../Qemu/ovmf-boot.sh
. "$root/Test/Qemu/ovmf-boot.sh"
readonly EXIT_PASS=3 LEVEL_WORD=0x8000004a CMOS_LEVEL=0x00000001

# The Secure Boot machine, for every boot below.
export OVMF_VARS_TEMPLATE=$build/firmware/OVMF_VARS_4M.enrolled.fd
export OVMF_MACHINE=q35,smm=on
export OVMF_QEMU_OPTIONS='-global driver=cfi.pflash01,property=secure,value=on'
export OVMF_CODE=${SECURE_BOOT_CODE:-$OVMF_DIR/OVMF_CODE_4M.secboot.fd}
export QEMU_TEST_APP=$signed/QemuTestApp.efi
# The machine's own Secure Boot build with the driver inside: Debian 13's
# where its ovmf is installed (cmake/FirmwareBuilds.cmake), else Debian 12's.
native=debian
[ -f "$OVMF_DIR/OVMF_CODE_4M.secboot.strictnx.fd" ] && native=debian13
dispatched_code=${SECURE_BOOT_DISPATCHED:-$build/firmware/$native/OVMF_CODE_4M.secboot.fd}
empty_store=${SECURE_BOOT_EMPTY_VARS:-$OVMF_DIR/OVMF_VARS_4M.fd}
carried=present
listing=$("$build/tools/FvInsert" --list "$OVMF_CODE" 2>&1) || {
  echo "FAIL secure-boot: FvInsert --list $OVMF_CODE: $listing"
  echo "0 passed, 1 failed"
  exit 1
}
grep -qE '^ +[0-9A-F-]+ APPLICATION [0-9]+ bytes "Shell"' <<<"$listing" || carried=none
readonly SHELL_IN_IMAGE=$carried

for file in "$OVMF_VARS_TEMPLATE" "$OVMF_CODE" "$dispatched_code" "$build/Quorlane.efi" "$build/QemuTestApp.efi" "$build/tools/Measure" \
  "$signed"/{QemuTestApp,DispatchChecker,Quorlane,Quorlane-unenrolled,Quorlane-level}.efi "$signed/keys/unenrolled.crt" "$build/keys/db.crt" \
  "$empty_store"; do
  if [ ! -f "$file" ]; then
    echo "FAIL secure-boot: $file is missing (run make secure-boot first)"
    echo "0 passed, 1 failed"
    exit 1
  fi
done
mkdir -p "$outroot"
outroot=$(cd "$outroot" && pwd)

scenario () {  # <driver image> <scenario line ...>: one boot of the test application
  QUORLANE_EFI=$1 "$root/Test/Qemu/run-scenario.sh" "$2" "$outroot/$name" "${@:3}"
}

check_signed () { scenario "$signed/Quorlane.efi" provider-present secure-boot=1; }
# refused_unsigned <image>: LoadImage refuses a well-formed PE image. The
# refusal alone would pass for any file: Measure reads the image through
# (its headers, sections and Authenticode digest) first.
refused_unsigned () {
  local dir=$outroot/$name
  mkdir -p "$dir"
  if ! "$build/tools/Measure" --pe "$1" >"$dir/measure.log" 2>&1; then
    echo "FAIL $1 is no well-formed PE image: $(tail -n 1 "$dir/measure.log")"
    return 1
  fi
  scenario "$1" refused secure-boot=1
}
check_unsigned () { refused_unsigned "$build/Quorlane.efi"; }
check_unsigned_control () {
  local dir=$outroot/$name line
  mkdir -p "$dir"
  head -c 256 "$build/Quorlane.efi" >"$dir/cut.efi"
  if line=$(refused_unsigned "$dir/cut.efi"); then
    echo "FAIL the unsigned check passed for $dir/cut.efi, which is no PE image: $line"
    return 1
  fi
  echo "PASS the unsigned check refuses a driver cut inside its headers (${line#FAIL })"
}
check_unsigned_trusted () {
  OVMF_VARS_TEMPLATE=$empty_store scenario "$build/Quorlane.efi" provider-present secure-boot=0
}

# pe_without_checksum <image> <out>: the image with its PE checksum field
# zeroed (sbsign rewrites it).
pe_without_checksum () {
  python3 "$root/scripts/pe-edit.py" "$build/tools" zero-checksum "$1" "$2"
}

check_unenrolled_key () {
  local image=$signed/Quorlane-unenrolled.efi dir=$outroot/$name
  mkdir -p "$dir"
  if ! sbverify --cert "$signed/keys/unenrolled.crt" "$image" >"$dir/sbverify.log" 2>&1; then
    echo "FAIL $image does not verify against its own certificate: $(tail -n 1 "$dir/sbverify.log")"
    return 1
  fi
  if sbverify --cert "$build/keys/db.crt" "$image" >/dev/null 2>&1; then
    echo "FAIL $image verifies against db's certificate: its refusal would show nothing"
    return 1
  fi
  cp "$image" "$dir/unsigned.efi"
  if ! sbattach --remove "$dir/unsigned.efi" >/dev/null 2>&1 ||
    ! pe_without_checksum "$dir/unsigned.efi" "$dir/a.efi" || ! pe_without_checksum "$build/Quorlane.efi" "$dir/b.efi" ||
    ! cmp -s "$dir/a.efi" "$dir/b.efi"; then
    echo "FAIL $image without its signature is not $build/Quorlane.efi (but for the PE checksum)"
    return 1
  fi
  scenario "$image" refused secure-boot=1
}

check_level_word () {
  local result mask want="$LEVEL_WORD Success driver's"
  result=$(QEMU_COM_EXPECT=skip scenario "$signed/Quorlane-level.efi" run secure-boot=1 level=$CMOS_LEVEL) || { echo "$result"; return 1; }
  mask=$(grep -a -m1 '^INFO debug-mask ' "$outroot/$name/debugcon.log" | cut -d' ' -f3-)
  if [ "$mask" != "$want" ]; then
    echo "FAIL debug mask '${mask:-none}', wanted '$want' (CMOS holds $CMOS_LEVEL); see $outroot/$name"
    return 1
  fi
  echo "PASS the signed driver with DefaultErrorLevel patched to $LEVEL_WORD reports it (CMOS held $CMOS_LEVEL)"
}

# The unsigned application is the test application as built, on the first
# disk; the signed checker waits on a second disk.
check_unsigned_app () {
  local dir=$outroot/$name rc=0 refusal shell='' runs
  rm -rf "$dir"
  mkdir -p "$dir/esp/EFI/BOOT" "$dir/next/EFI/BOOT"
  cp "$build/QemuTestApp.efi" "$dir/esp/EFI/BOOT/BOOTX64.EFI"
  cp "$signed/Quorlane.efi" "$dir/esp/Quorlane.efi"
  echo provider-present >"$dir/esp/scenario.txt"
  cp "$signed/DispatchChecker.efi" "$dir/next/EFI/BOOT/BOOTX64.EFI"
  echo "boot-fallback secure-boot=1" >"$dir/next/scenario.txt"
  ovmf_boot "$dir" "${QEMU_TIMEOUT:-60}" --debugcon \
    -drive if=none,id=next,format=raw,readonly=on,file=fat:"$dir/next" -device virtio-blk-pci,drive=next || rc=$?
  refusal=$(grep -a -m1 -o 'BdsDxe: failed to load Boot0001 [^:]*: Access Denied' "$dir/com1.log")
  if [ "$SHELL_IN_IMAGE" = none ]; then
    # A build without a Shell must not offer one: no option names it.
    grep -aq 'EFI Internal Shell' "$dir/com1.log" || shell='none in this build'
  else
    shell=$(grep -a -m1 -o 'BdsDxe: failed to start Boot[0-9A-F]* "EFI Internal Shell" [^:]*: Security Violation' "$dir/com1.log")
  fi
  runs=$(grep -a -c '^SCENARIO ' "$dir/debugcon.log")
  if [ "$rc" -ne "$EXIT_PASS" ] || ! grep -aq '^VERDICT PASS' "$dir/debugcon.log" || [ -z "$refusal" ] || [ -z "$shell" ] || [ "$runs" -ne 1 ]; then
    echo "FAIL QEMU exit $rc, ${runs:-0} applications ran, on COM1 refusal '${refusal:-none}', Shell '${shell:-started or not tried}'; see $dir"
    return 1
  fi
  if [ "$SHELL_IN_IMAGE" = none ]; then
    shell='offered no Shell (this build has none)'
  else
    shell='refused the built-in Shell (Security Violation)'
  fi
  echo "PASS the boot manager refused the unsigned application ($refusal), $shell, and started the next option"
}

check_dispatched () {
  OVMF_CODE=$dispatched_code QEMU_TEST_APP=$signed/DispatchChecker.efi QEMU_COM_EXPECT=skip \
    scenario "$build/Quorlane.efi" provider-present secure-boot=1
}

read -r -a checks <<<"${SECURE_BOOT_CHECKS:-signed unsigned unsigned-control unsigned-trusted unenrolled-key level-word unsigned-app dispatched}"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for name in "${checks[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  (
    "check_${name//-/_}" >"$results/$name.line" 2>&1
    echo $? >"$results/$name.status"
    sed "s/^\(PASS\|FAIL\) /\1 $name: /" "$results/$name.line"
  ) &
done
wait

failed=0
for name in "${checks[@]}"; do
  [ "$(cat "$results/$name.status" 2>/dev/null)" = 0 ] || failed=$((failed + 1))
done
echo "$(( ${#checks[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
