#!/bin/bash
# Measured boot with a TPM 2.0: three boots, each with a fresh swtpm of its
# own that this script starts and ends, and the TPM-log reporter
# (build/firmware/modules/TpmLogReport.efi) as \EFI\BOOT\BOOTX64.EFI, which
# loads \Quorlane.efi from the ESP and reports the TPM's PCRs and the event
# log on debugcon:
#   stock-unsigned    Debian's OVMF_CODE_4M.fd as shipped, build/Quorlane.efi
#   stock-signed      the same firmware, Quorlane.efi signed with a throw-away key
#   builtin-unsigned  build/firmware/OVMF_CODE.fd (provider and Quorlane built
#                     in), build/Quorlane.efi
# then check-measured-boot.py judges the logs against build/tools/Measure.
# Ends with "N passed, M failed" and exits non-zero when anything failed.
#
#   run-measured-boot.sh [outroot]        (default: build/measured-boot)
#
# Inputs come from `make firmware-test`. QEMU_JOBS boots at a time (default
# nproc); each has the rig's hard time limit (QEMU_TIMEOUT, default 60 s).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${QUORLANE_BUILD_DIR:-$root/build}
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
limit=${QEMU_TIMEOUT:-60}
. "$root/Test/Qemu/ovmf-boot.sh"
outroot=$(ovmf_output_dir measured-boot "${1:-$build/measured-boot}") || exit 2

reporter=$build/firmware/modules/TpmLogReport.efi
driver=$build/Quorlane.efi
stock=$build/firmware/stock/OVMF_CODE_4M.fd
builtin=$build/firmware/OVMF_CODE.fd
measure=$build/tools/Measure
for file in "$reporter" "$driver" "$stock" "$builtin" "$measure"; do
  [ -f "$file" ] || { echo "FAIL measured-boot: $file is missing (run make firmware-test)"; exit 1; }
done
for tool in swtpm tpm2_eventlog python3 sbsign; do
  command -v "$tool" >/dev/null || { echo "FAIL measured-boot: $tool is not installed (make deps)"; exit 1; }
done

# The signed copy, and the control: the driver with one byte of its code
# changed (the first byte of the first section's raw data).
rm -rf "${outroot:?}"/*
mkdir -p "$outroot/keys"
# shellcheck disable=SC2015 # all must hold, or the last runs
"$root/Tools/Host/Signing/make-keys.sh" "$outroot/keys" db >/dev/null &&
  "$root/Tools/Host/Signing/sign-image.sh" --key "$outroot/keys/db.key" --cert "$outroot/keys/db.crt" \
    "$driver" "$outroot/Quorlane-signed.efi" >/dev/null ||
  { echo "FAIL measured-boot: signing $driver"; exit 1; }
python3 "$root/scripts/pe-edit.py" "$(dirname "$measure")" flip-code-byte "$driver" "$outroot/Quorlane-changed.efi" ||
  { echo "FAIL measured-boot: the changed copy"; exit 1; }

# boot <name> <firmware> <driver>: one boot with a TPM of its own.
boot () {
  local name=$1 firmware=$2 image=$3 dir=$outroot/$1 tpm pid rc
  mkdir -p "$dir/esp/EFI/BOOT" "$dir/tpm"
  tpm=$dir/tpm
  cp "$reporter" "$dir/esp/EFI/BOOT/BOOTX64.EFI"
  cp "$image" "$dir/esp/Quorlane.efi"
  # --terminate: it also ends by itself once QEMU lets go of it.
  swtpm socket --tpm2 --terminate --tpmstate dir="$tpm" --ctrl type=unixio,path="$tpm/swtpm.sock" \
    --log file="$tpm/swtpm.log" &
  pid=$!
  for _ in $(seq 50); do
    [ -S "$tpm/swtpm.sock" ] && break
    sleep 0.1
  done
  OVMF_CODE=$firmware ovmf_boot "$dir" "$limit" --debugcon \
    -chardev socket,id=chrtpm,path="$tpm/swtpm.sock" -tpmdev emulator,id=tpm0,chardev=chrtpm -device tpm-tis,tpmdev=tpm0
  rc=$?
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  echo "INFO $name: QEMU exit $rc after $(sed -n 's/^seconds //p' "$dir/status") s"
}

start=$(date +%s%N)
boot stock-unsigned "$stock" "$driver" &
[ "$jobs" -ge 2 ] || wait
boot stock-signed "$stock" "$outroot/Quorlane-signed.efi" &
[ "$jobs" -ge 3 ] || wait -n
boot builtin-unsigned "$builtin" "$driver" &
wait
tenths=$(( ($(date +%s%N) - start) / 100000000 ))
echo "INFO the boots took $((tenths / 10)).$((tenths % 10)) s in all"

python3 "$here/check-measured-boot.py" "$outroot" "$measure" "$driver" "$outroot/Quorlane-signed.efi" \
  "$outroot/Quorlane-changed.efi" "$stock" "$builtin"
