# Sourced by every script that boots OVMF in QEMU (the scenario runner, the
# Shell test, the benchmarks), so that all of them boot the same machine.
#
#   ovmf_boot <dir> <seconds> [extra QEMU options ...]
#
# <dir>/esp is the ESP, given to the guest as a read-only virtio disk that
# QEMU builds from the folder (no disk without it); <dir> gets a fresh copy
# of the OVMF variable store, com1.log and com2.log (the two legacy UARTs),
# qemu.log and, with the option --debugcon, debugcon.log (port 0xE9) and
# the isa-debug-exit device (port 0xF4). The image's machine (q35 unless its
# settings say otherwise) under TCG, no display, no monitor, no default
# devices, no network. `timeout` turns a hang into exit status 124. Returns
# QEMU's exit status; also leaves it and the boot's time (seconds, and
# milliseconds for the benchmarks) in <dir>/status.
#
# OVMF_CODE names the firmware code image to boot (default: Debian's
# $OVMF_DIR/OVMF_CODE_4M.fd). What booting it needs comes from these
# variables, each taken first from the environment, then from the image's
# QEMU firmware descriptor "<image>.json" (the JSON of QEMU's
# docs/interop/firmware.json, as in /usr/share/qemu/firmware/; the build
# writes one beside every firmware image it makes; firmware-descriptor.py
# reads it), then from the defaults:
#   OVMF_VARS_TEMPLATE  variable store copied fresh for each boot
#                       (default $OVMF_DIR/OVMF_VARS_4M.fd)
#   OVMF_MACHINE        QEMU machine (default q35)
#   OVMF_QEMU_OPTIONS   further QEMU options, split on spaces (SMM, for one)
#   OVMF_UNIFIED        1: code and variable store in one file, booted as a
#                       writable copy in pflash unit 0 (no separate store)
OVMF_DIR=${OVMF_DIR:-/usr/share/OVMF}

# ovmf_boot_settings <code image>: sets the OVMF_* variables above for it.
ovmf_boot_settings () {
  local code=$1 key value
  local -A file=()
  if [ -f "$code.json" ]; then
    local lines
    lines=$(python3 "$(dirname "${BASH_SOURCE[0]}")/firmware-descriptor.py" "$code.json" "$code" \
      ${OVMF_MACHINE:+"$OVMF_MACHINE"}) || return 2
    while IFS='=' read -r key value; do
      file[$key]=$value
    done <<<"$lines"
  fi
  OVMF_VARS_TEMPLATE=${OVMF_VARS_TEMPLATE:-${file[OVMF_VARS_TEMPLATE]:-$OVMF_DIR/OVMF_VARS_4M.fd}}
  OVMF_MACHINE=${OVMF_MACHINE:-${file[OVMF_MACHINE]:-q35}}
  OVMF_QEMU_OPTIONS=${OVMF_QEMU_OPTIONS:-${file[OVMF_QEMU_OPTIONS]:-}}
  OVMF_UNIFIED=${OVMF_UNIFIED:-${file[OVMF_UNIFIED]:-0}}
}

# ovmf_inputs: prints the firmware files a boot of OVMF_CODE reads (the code
# image and, unless it is unified, its variable store), one a line, so that
# callers can say which one is missing before they boot.
ovmf_inputs () {
  local code=${OVMF_CODE:-$OVMF_DIR/OVMF_CODE_4M.fd}
  local OVMF_VARS_TEMPLATE=${OVMF_VARS_TEMPLATE:-} OVMF_MACHINE=${OVMF_MACHINE:-} \
        OVMF_QEMU_OPTIONS=${OVMF_QEMU_OPTIONS:-} OVMF_UNIFIED=${OVMF_UNIFIED:-}
  ovmf_boot_settings "$code" || return 2
  printf '%s\n' "$code"
  [ "$OVMF_UNIFIED" = 1 ] || printf '%s\n' "$OVMF_VARS_TEMPLATE"
}

# ovmf_output_dir <name> <dir>: makes <dir> and prints its absolute path.
# QEMU's option syntax gives ',' and ':' a meaning of their own, so a path
# holding either is refused ("FAIL <name>: ..." on stderr, status 2).
ovmf_output_dir () {
  local name=$1 dir
  mkdir -p "$2" && dir=$(cd "$2" && pwd) || return 2
  case $dir in
    *,* | *:*)
      echo "FAIL $name: output folder $dir holds ',' or ':'" >&2
      return 2
      ;;
  esac
  printf '%s\n' "$dir"
}

ovmf_boot () {
  local dir=$1 limit=$2
  shift 2
  local extra=()
  if [ "${1:-}" = --debugcon ]; then
    shift
    # shellcheck disable=SC2054 # QEMU's options are comma lists
    extra+=(-chardev file,id=debugcon,path="$dir/debugcon.log"
            -device isa-debugcon,iobase=0xe9,chardev=debugcon
            -device isa-debug-exit,iobase=0xf4,iosize=0x01)
  fi

  local code=${OVMF_CODE:-$OVMF_DIR/OVMF_CODE_4M.fd} flash=() options=() disk=()
  # Local: one image's settings do not carry over to the caller's next boot.
  local OVMF_VARS_TEMPLATE=${OVMF_VARS_TEMPLATE:-} OVMF_MACHINE=${OVMF_MACHINE:-} \
        OVMF_QEMU_OPTIONS=${OVMF_QEMU_OPTIONS:-} OVMF_UNIFIED=${OVMF_UNIFIED:-}
  ovmf_boot_settings "$code" || return 2
  # The paths go into -drive options, where ',' would start another option.
  case $code$OVMF_VARS_TEMPLATE in
    *,*)
      echo "ovmf-boot.sh: '$code' or '$OVMF_VARS_TEMPLATE' holds ',', which QEMU's -drive option would misread" >&2
      return 2
      ;;
  esac
  if [ "$OVMF_UNIFIED" = 1 ]; then
    cp "$code" "$dir/OVMF.fd"
    chmod u+w "$dir/OVMF.fd"
    # shellcheck disable=SC2054 # QEMU's options are comma lists
    flash=(-drive if=pflash,format=raw,unit=0,file="$dir/OVMF.fd")
  else
    cp "$OVMF_VARS_TEMPLATE" "$dir/OVMF_VARS.fd"
    chmod u+w "$dir/OVMF_VARS.fd"
    # shellcheck disable=SC2054 # QEMU's options are comma lists
    flash=(-drive if=pflash,format=raw,unit=0,readonly=on,file="$code"
           -drive if=pflash,format=raw,unit=1,file="$dir/OVMF_VARS.fd")
  fi
  read -r -a options <<<"$OVMF_QEMU_OPTIONS"
  if [ -d "$dir/esp" ]; then
    # shellcheck disable=SC2054 # QEMU's options are comma lists
    disk=(-drive if=none,id=esp,format=raw,readonly=on,file=fat:"$dir/esp"
          -device virtio-blk-pci,drive=esp)
  fi

  local start rc millis tenths errexit=
  # QEMU's status is the result, not a failure of the caller: errexit is off
  # for the run and afterwards as the caller had it.
  case $- in *e*) errexit=1 ;; esac
  start=$(date +%s%N)
  set +e
  timeout --kill-after=5 "$limit" qemu-system-x86_64 \
    -machine "$OVMF_MACHINE" -accel tcg -m 256 \
    -display none -monitor none -nodefaults \
    "${flash[@]}" "${options[@]}" "${disk[@]}" \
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
