#!/bin/bash
# Checks the counting plugin against a guest whose every instruction is
# known: a 64 KiB BIOS of hand-assembled real-mode code, booted under icount.
#
#   Bench/Plugin/check-plugin.sh <InsnRangeCount.so> <output folder>
#
# The BIOS (its last 64 KiB of address space at 0xFFFF0000):
#   FFF0  jmp F000                          1
#   F000  mov ax,A000h / mov ds,ax          2
#         mov al,[0] / nop                  2   (a read of the VGA window: a
#                                               device's memory in the middle of
#                                               a block, which QEMU under icount
#                                               runs again in a block of its
#                                               own; counted once)
#         mov cx,10 / call F100             2   (returns to F00F)
#   F100  xor ax,ax                         1  \
#         inc ax / dec cx / jnz (10 times)  30  | the range F100..F1FF,
#         call F200                         1   | entered at F100
#         ret                               1  /
#   F200  nop / nop / ret                   3   (outside, during the call)
#   F00F  mov al,FEh / out 64h,al           2   (the keyboard controller's reset
#                                               line: under -no-reboot QEMU ends,
#                                               status 0)
# So: inside 33, outside 3, range total 33, total 45. A second boot repeats
# the count; bad arguments must keep QEMU from starting.
# The end is a reset, not isa-debug-exit: QEMU stops the vCPU at once for a
# reset request, while from QEMU 9 on a debug-exit write only asks the main
# loop to shut down, and the vCPU runs on into the next block meanwhile (the
# hlt after it counted: 46 under QEMU 10, and no bound on it in general).
set -euo pipefail
plugin=$1
out=$2
mkdir -p "$out"
[ -f "$plugin" ] || { echo "check-plugin.sh: no plugin $plugin" >&2; exit 1; }

python3 "$(dirname "$0")/make-bios.py" "$out/bios.bin"

boot () {
  local log=$1 args=$2 rc=0
  rm -f "$log"
  timeout 30 qemu-system-x86_64 -machine pc -accel tcg -nodefaults -vga std -display none -monitor none -serial none \
    -bios "$out/bios.bin" -icount shift=0,sleep=off -no-reboot \
    -plugin "$plugin$args" -d plugin -D "$log" 2>"$log.stderr" || rc=$?
  return "$rc"
}

expected='range 0xfffff100 0xfffff200 entry 0xfffff100
entered 1
entered-by-call 1
return 0xfffff00f
returned 1
inside 33
outside 3
range-total 33
total 45'
fail=0
for run in 1 2; do
  rc=0
  boot "$out/plugin-$run.log" ",base=0xFFFFF100,size=0x100,entry=0xFFFFF100" || rc=$?
  got=$(grep -v '^translations ' "$out/plugin-$run.log" 2>/dev/null || true)
  if [ "$rc" != 0 ] || [ "$got" != "$expected" ]; then
    echo "FAIL plugin count, boot $run (exit $rc): expected"
    echo "$expected"
    echo "got"
    echo "$got"
    cat "$out/plugin-$run.log.stderr"
    fail=1
  fi
done

# Arguments the plugin must refuse: QEMU does not start the guest.
for args in ",base=0x1000" ",base=0x1000,size=0,entry=0x1000" ",base=x,size=1,entry=0" ",colour=blue" \
            ",base=0xFFFFFFFFFFFFFFF0,size=0x20,entry=0"; do
  rc=0
  boot "$out/refused.log" "$args" || rc=$?
  if [ "$rc" = 0 ] || [ "$rc" = 124 ]; then
    echo "FAIL plugin arguments '$args' were taken (exit $rc)"
    fail=1
  fi
done

if [ "$fail" = 0 ]; then
  echo "PASS counting plugin: exact counts in and out of a range, entry to return, a device read mid-block once, twice; bad arguments refused"
fi
exit "$fail"
