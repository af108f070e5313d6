#!/bin/bash
# The next-boot settings across a real warm reset: every flow of
# Test/Firmware/settings.txt in one QEMU process each (QEMU_JOBS at a time,
# default nproc), into <outroot>/<flow>. Ends with "N passed, M failed" and
# exits non-zero when anything failed.
#
#   run-settings.sh [outroot [flow ...]]   (default: build/settings, every flow)
#
# A flow boots build/firmware/test/OVMF_CODE-probe.fd (the stand-in HII
# provider, Quorlane and the dispatch probe in the DXE volume) with an ESP
# that holds the boot selector as \EFI\BOOT\BOOTX64.EFI, the dispatch checker
# and \scenario.txt (the flow's `next` line). The selector's first boot starts
# the flow's tool:
#   shell  the firmware's UEFI Shell runs \settings.nsh: the steps with
#          DebugMask.efi, then `reset`
#   linux  Debian's kernel (Test/Firmware/debian-kernel.sh, cached in
#          build/linux) from the ESP, with an initramfs of busybox-static and
#          the static QuorlaneSettings: /init runs the steps, then `reboot -f`
# and after the reset it starts the checker. Each flow's first steps put its
# `cmos` bytes in place with something other than the tool under test (the
# Shell's mm; in Linux /cmos-set, through the nvmem device), so the tool
# starts from a board whose other bits of 0x6F are set and whose level is
# not 0, as a board's CMOS is. The Linux initramfs also holds the kernel's
# nvram module (/nvram.ko, loaded only by a step that wants /dev/nvram) and
# the helpers of Test/Firmware/Initramfs/ (/cmos-set, /cmos-snapshot,
# /cmos-changed). <outroot>/<flow> keeps the ESP,
# debugcon.log (selector and checker), com1.log, com2.log, transcript.txt
# (COM1 without escapes and CRs: the steps' output and statuses) and status.
#
# A flow passes when each step's status is as listed (ok: 0, refused: not 0),
# the steps ran to their end, the selector saw the second boot, and the
# checker's verdict is PASS (exit status 3); a control flow (`fails`) passes
# when the verdict is FAIL (exit status 5) with exactly the listed checks
# failed.
#
# Settings: QEMU_TIMEOUT (one flow's limit, default 150 s), QEMU_JOBS,
# QUORLANE_SETTINGS_STATIC (the static tool, default
# build/tools/QuorlaneSettings-static), LINUX_CACHE (default build/linux).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../Integration/shell-steps.sh
. "$root/Test/Integration/shell-steps.sh"

outroot=${1:-${QUORLANE_BUILD_DIR:-$root/build}/settings}
shift $(($# > 0 ? 1 : 0))
only=" $* "
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
limit=${QEMU_TIMEOUT:-150}
firmware=${QUORLANE_BUILD_DIR:-$root/build}/firmware
code=$firmware/test/OVMF_CODE-probe.fd
selector=$firmware/modules/BootSelector.efi
checker=$firmware/modules/DispatchChecker.efi
debugmask=${QUORLANE_BUILD_DIR:-$root/build}/DebugMask.efi
tool=${QUORLANE_SETTINGS_STATIC:-${QUORLANE_BUILD_DIR:-$root/build}/tools/QuorlaneSettings-static}
linux_cache=${LINUX_CACHE:-${QUORLANE_BUILD_DIR:-$root/build}/linux}
readonly EXIT_PASS=3 EXIT_FAIL=5
readonly KERNEL_COMMAND_LINE='\vmlinuz.efi initrd=\initrd.img console=ttyS0 rdinit=/init panic=-1'

die () {
  echo "run-settings.sh: $*" >&2
  exit 2
}

for file in "$code" "$selector" "$checker" "$debugmask"; do
  [ -f "$file" ] || die "$file is missing (run make firmware-test first)"
done

# --- the flows: one folder each under $flowdir, with name, side, steps, next
# and (control flows) fails.
flowdir=$(mktemp -d)
trap 'rm -rf "$flowdir"' EXIT
count=0
while read -r key rest; do
  case $key in
    '' | '#'*) ;;
    flow)
      read -r name side extra <<<"$rest"
      # shellcheck disable=SC2015 # all must hold, or the last runs
      [[ $name =~ ^[A-Za-z0-9._-]+$ ]] && [[ $side =~ ^(shell|linux)$ ]] && [ -z "$extra" ] ||
        die "settings.txt: 'flow $rest': wanted flow <name> shell|linux"
      count=$((count + 1))
      mkdir "$flowdir/$count"
      if [ "$only" != "  " ] && [[ $only != *" $name "* ]]; then
        echo skip >"$flowdir/$count/skip"
      fi
      echo "$name" >"$flowdir/$count/name"
      echo "$side" >"$flowdir/$count/side"
      ;;
    ok | refused | next | fails | cmos)
      # shellcheck disable=SC2015 # all must hold, or the last runs
      [ "$count" -gt 0 ] && [ -n "$rest" ] || die "settings.txt: '$key $rest' outside a flow or empty"
      case $key in
        cmos)
          for pair in $rest; do
            # shellcheck disable=SC2015 # all must hold, or the last runs
            [[ $pair =~ ^0x[0-9A-F]{2}=0x[0-9A-F]{2}$ ]] && [ $((${pair%=*})) -ge 14 ] && [ $((${pair%=*})) -le 127 ] ||
              die "settings.txt: 'cmos $rest': wanted <index>=<byte> pairs in 0x-prefixed upper-case hex, index 0x0E..0x7F"
          done
          echo "$rest" >"$flowdir/$count/cmos"
          ;;
        next | fails) echo "$rest" >"$flowdir/$count/$key" ;;
        *) echo "$key|$rest" >>"$flowdir/$count/steps" ;;
      esac
      ;;
    *) die "settings.txt: unknown line '$key $rest'" ;;
  esac
done <"$here/settings.txt"
linux=0
flows=()
for flow in $(seq "$count"); do
  # shellcheck disable=SC2015 # all must hold, or the last runs
  [ -s "$flowdir/$flow/steps" ] && [ -s "$flowdir/$flow/next" ] || die "settings.txt: flow $(cat "$flowdir/$flow/name") needs steps and a next line"
  # QEMU's fresh zeros would hide a tool that writes the whole byte 0x6F.
  [ -s "$flowdir/$flow/cmos" ] || die "settings.txt: flow $(cat "$flowdir/$flow/name") needs a cmos line"
  only=${only/ $(cat "$flowdir/$flow/name") / }
  [ -e "$flowdir/$flow/skip" ] && continue
  flows+=("$flow")
  grep -qx linux "$flowdir/$flow/side" && linux=1
done
[ -z "${only// /}" ] || die "no flow is named${only% }"

# --- what the Linux flows need, once for all.
if [ "$linux" -eq 1 ]; then
  [ -x "$tool" ] || die "$tool is missing (the static QuorlaneSettings: run make first)"
  kernel=$("$here/debian-kernel.sh" "$linux_cache") || die "no kernel to boot"
  nvram_module=$(dirname "$kernel")/nvram-${kernel##*/vmlinuz-}.ko
  [ -s "$nvram_module" ] || die "$nvram_module is missing beside $kernel"
  busybox=$(command -v busybox) || die "busybox is missing (Debian package busybox-static)"
  # A dynamic busybox would find no C library in the initramfs.
  if readelf -l "$busybox" | grep -q 'program interpreter'; then
    die "$busybox is dynamically linked: the initramfs needs busybox-static"
  fi
fi

# preset_steps <side> <index=byte ...>: the steps that put a flow's CMOS
# bytes in place before its own steps run.
preset_steps () {
  local side=$1 pair
  shift
  case $side in
    shell)
      for pair in "$@"; do
        echo "ok|mm 70 ${pair:2:2} -IO -w 1 -n"
        echo "ok|mm 71 ${pair:7:2} -IO -w 1 -n"
      done
      ;;
    linux) echo "ok|/cmos-set $*" ;;
  esac
}

# initramfs <outdir> <step ...>: <outdir>/esp/initrd.img, whose /init runs
# the steps as shell-steps.sh frames Shell steps, then reboots at once.
initramfs () {
  local outdir=$1 step index=0
  shift
  local tree=$outdir/initramfs
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,dev,proc,sys}
  cp "$busybox" "$tree/bin/busybox"
  cp "$tool" "$tree/QuorlaneSettings"
  cp "$nvram_module" "$tree/nvram.ko"
  cp "$here"/Initramfs/cmos-* "$tree/"
  {
    echo '#!/bin/busybox sh'
    echo '/bin/busybox mount -t proc proc /proc'
    echo '/bin/busybox --install -s /bin'
    echo 'export PATH=/bin'
    echo 'mount -t sysfs sysfs /sys'
    echo 'mount -t devtmpfs devtmpfs /dev'
    echo 'exec </dev/console >/dev/console 2>&1'
    echo '# The kernel shares the console: a late message (the TSC calibration, a'
    echo '# driver probe) may land inside a status line. Keep them in dmesg only.'
    echo 'echo 1 >/proc/sys/kernel/printk'
    echo '# The RTC driver brings the CMOS nvmem device; it may come after /init starts.'
    echo 'n=0'
    # shellcheck disable=SC2016 # the initramfs's shell expands it
    echo 'while [ ! -e /sys/bus/nvmem/devices/cmos_nvram0/nvmem ] && [ $n -lt 50 ]; do sleep 0.1; n=$((n + 1)); done'
    for step in "$@"; do
      echo "echo '@@ step ${step%%|*}'"
      echo "${step#*|}"
      echo 'echo "@@ rc $?"'
    done
    echo "echo '@@ end'"
    echo 'reboot -f'
  } >"$tree/init"
  chmod 755 "$tree/init" "$tree/QuorlaneSettings" "$tree"/cmos-*
  (cd "$tree" && find . | LC_ALL=C sort | busybox cpio -o -H newc 2>/dev/null) | gzip -9n >"$outdir/esp/initrd.img"
}

# run_flow <flow folder> <outdir>: one flow, one line of result; status 0
# when it passed.
run_flow () {
  local flow=$1 outdir=$2 name side kind command index=0 status rc=0
  name=$(cat "$flow/name")
  side=$(cat "$flow/side")
  local -a steps=() framed=() problems=() preset=()
  read -r -a preset <"$flow/cmos"
  mapfile -t steps < <(preset_steps "$side" "${preset[@]}" && cat "$flow/steps")

  rm -rf "$outdir"
  mkdir -p "$outdir/esp/EFI/BOOT"
  cp "$selector" "$outdir/esp/EFI/BOOT/BOOTX64.EFI"
  cp "$checker" "$outdir/esp/DispatchChecker.efi"
  cp "$flow/next" "$outdir/esp/scenario.txt"
  for command in "${steps[@]}"; do
    index=$((index + 1))
    framed+=("$index|${command#*|}")
  done
  case $side in
    shell)
      cp "$debugmask" "$outdir/esp/"
      shell_script reset "${framed[@]}" >"$outdir/esp/settings.nsh"
      printf '%s\n' 'Shell fs0:\settings.nsh' >"$outdir/esp/first-boot.txt"
      ;;
    linux)
      cp "$kernel" "$outdir/esp/vmlinuz.efi"
      initramfs "$outdir" "${framed[@]}"
      printf '%s\n' "$KERNEL_COMMAND_LINE" >"$outdir/esp/first-boot.txt"
      ;;
  esac

  OVMF_CODE=$code ovmf_boot "$outdir" "$limit" --debugcon || rc=$?
  shell_transcript "$outdir"
  local seconds log=$outdir/debugcon.log
  seconds=$(sed -n 's/^seconds //p' "$outdir/status")

  index=0
  for command in "${steps[@]}"; do
    index=$((index + 1))
    kind=${command%%|*}
    status=$(shell_status "$index")
    # The Shell shows %lasterror% in hex (0x0), the Linux init $? in decimal.
    if ! [[ $status =~ ^(0x[0-9A-Fa-f]+|[0-9]+)$ ]]; then
      problems+=("step $index (${command#*|}) left no status")
    elif [ "$kind" = ok ] && [ $((status)) -ne 0 ]; then
      problems+=("step $index (${command#*|}) failed with status $status")
    elif [ "$kind" = refused ] && [ $((status)) -eq 0 ]; then
      problems+=("step $index (${command#*|}) was not refused")
    fi
  done
  grep -qx '@@ end' "$transcript" || problems+=("the steps did not run to their end")
  grep -aqx 'SELECTOR boot 2' "$log" 2>/dev/null || problems+=("no second boot: the tool's run did not end in a reset")

  local verdict failed
  verdict=$(grep -a -m1 -o 'VERDICT [A-Z]*' "$log" 2>/dev/null || true)
  failed=$(grep -a '^CHECK .*: FAIL' "$log" 2>/dev/null | sed 's/^CHECK \([^:]*\):.*/\1/' | LC_ALL=C sort | paste -sd, - || true)
  if [ -s "$flow/fails" ]; then
    local wanted
    wanted=$(tr ',' '\n' <"$flow/fails" | LC_ALL=C sort | paste -sd, -)
    [ "$rc" -eq "$EXIT_FAIL" ] && [ "$verdict" = "VERDICT FAIL" ] && [ "$failed" = "$wanted" ] ||
      problems+=("control: wanted exit $EXIT_FAIL, VERDICT FAIL and failed checks $wanted; got exit $rc, ${verdict:-no verdict}, failed '${failed}'")
  elif [ "$rc" -ne "$EXIT_PASS" ] || [ "$verdict" != "VERDICT PASS" ]; then
    case $rc in
      124 | 137) problems+=("no end within ${limit}s (hang)") ;;
      *) problems+=("exit $rc, ${verdict:-no verdict}${failed:+, failed: $failed}") ;;
    esac
  fi

  if [ "${#problems[@]}" -eq 0 ]; then
    echo "PASS $name (${seconds}s)"
    return 0
  fi
  echo "FAIL $name (${seconds}s): $(printf '%s; ' "${problems[@]}")see $outdir"
  grep -a '^CHECK .*: FAIL' "$log" 2>/dev/null | head -n 5 | sed 's/^/    /'
  return 1
}

mkdir -p "$outroot"
outroot=$(cd "$outroot" && pwd)
case $outroot in
  # QEMU's option syntax gives ',' and ':' a meaning of their own.
  *,* | *:*) die "output folder $outroot holds ',' or ':'" ;;
esac
for flow in "${flows[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n
  done
  (
    if run_flow "$flowdir/$flow" "$outroot/$(cat "$flowdir/$flow/name")" >"$flowdir/$flow/line" 2>&1; then
      echo pass >"$flowdir/$flow/result"
    fi
    cat "$flowdir/$flow/line"
  ) &
done
wait

passed=$(cat "$flowdir"/*/result 2>/dev/null | grep -c '^pass$' || true)
echo "$passed passed, $((${#flows[@]} - passed)) failed"
[ "$passed" -eq "${#flows[@]}" ]
