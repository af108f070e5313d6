# Sourced by every script that boots OVMF in QEMU (the scenario runner, the
# Shell test, the benchmarks), so that all of them boot the same machine.
#
#   ovmf_boot <dir> <seconds> [extra QEMU options ...]
#
# <dir>/esp is the ESP, given to the guest as a read-only virtio disk that
# QEMU builds from the folder; <dir> gets a fresh copy of the OVMF variable
# store, com1.log and com2.log (the two legacy UARTs), qemu.log and, with the
# option --debugcon, debugcon.log (port 0xE9) and the isa-debug-exit device
# (port 0xF4). q35 under TCG, no display, no monitor, no default devices, no
# network. `timeout` turns a hang into exit status 124. Returns QEMU's exit
# status; also leaves it and the boot's time (seconds, and milliseconds for
# the benchmarks) in <dir>/status.
#
# OVMF_CODE names the firmware code image to boot (default: Debian's
# $OVMF_DIR/OVMF_CODE_4M.fd); images that `make firmware` builds from it take
# the same variable store.
OVMF_DIR=${OVMF_DIR:-/usr/share/OVMF}

ovmf_boot () {
  local dir=$1 limit=$2
  shift 2
  local extra=()
  if [ "${1:-}" = --debugcon ]; then
    shift
    extra+=(-chardev file,id=debugcon,path="$dir/debugcon.log"
            -device isa-debugcon,iobase=0xe9,chardev=debugcon
            -device isa-debug-exit,iobase=0xf4,iosize=0x01)
  fi

  cp "$OVMF_DIR/OVMF_VARS_4M.fd" "$dir/OVMF_VARS.fd"
  chmod u+w "$dir/OVMF_VARS.fd"

  local start rc millis tenths errexit=
  # QEMU's status is the result, not a failure of the caller: errexit is off
  # for the run and afterwards as the caller had it.
  case $- in *e*) errexit=1 ;; esac
  start=$(date +%s%N)
  set +e
  timeout --kill-after=5 "$limit" qemu-system-x86_64 \
    -machine q35 -accel tcg -m 256 \
    -display none -monitor none -nodefaults \
    -drive if=pflash,format=raw,unit=0,readonly=on,file="${OVMF_CODE:-$OVMF_DIR/OVMF_CODE_4M.fd}" \
    -drive if=pflash,format=raw,unit=1,file="$dir/OVMF_VARS.fd" \
    -drive if=none,id=esp,format=raw,readonly=on,file=fat:"$dir/esp" \
    -device virtio-blk-pci,drive=esp \
    -serial file:"$dir/com1.log" \
    -serial file:"$dir/com2.log" \
    "${extra[@]}" "$@" \
    -net none \
    </dev/null >"$dir/qemu.log" 2>&1
  rc=$?
  if [ -n "$errexit" ]; then
    set -e
  fi
  millis=$(( ($(date +%s%N) - start) / 1000000 ))
  tenths=$((millis / 100))
  printf 'exit %s\nseconds %s\nmilliseconds %s\n' "$rc" "$((tenths / 10)).$((tenths % 10))" "$millis" >"$dir/status"
  return "$rc"
}
