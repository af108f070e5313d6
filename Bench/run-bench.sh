#!/bin/bash
# Runs every benchmark of the debug console and prints one table; the figures
# also go to build/bench.json, SVG plots of them (Bench/plot.py, gnuplot) to
# <outdir>/plots. Called by `make bench`, which builds the images, the image
# variants and the host benchmarks (build/bench/host) first:
#
#   Bench/run-bench.sh <outdir>
#
# Settings from the environment:
#   BENCH_ACCESS_NS   virtual cost of one port access on the simulated board (default 1000)
#   BENCH_REPS        LoadImage+StartImage repetitions per image in QEMU (default 11)
#   BENCH_BOOTS       dispatched boots per firmware image, in parallel (default 2, at least 2)
#   QEMU_JOBS         boots at a time (default: the number of CPUs)
#   QEMU_TIMEOUT      hard limit of one boot in seconds (default 90; the dispatched
#                     boots, about 65 s each under icount, get 4 times that)
#   OVMF_DIR          where OVMF_CODE_4M.fd and OVMF_VARS_4M.fd are (default /usr/share/OVMF)
#   BENCH_DOCS        1 (make bench DOCS=1): a clean run also writes its table into
#                     Docs/Maintainer/Benchmarks.md and its plots beside it; otherwise
#                     nothing in the tree changes
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"

access_ns=${BENCH_ACCESS_NS:-1000}
reps=${BENCH_REPS:-11}
limit=${QEMU_TIMEOUT:-90}
dispatch_limit=$((limit * 4))
dispatch_boots=${BENCH_BOOTS:-2}
if ! [ "$dispatch_boots" -ge 2 ] 2>/dev/null; then
  echo "BENCH_BOOTS must be a number of at least 2 (a repeat of each dispatched boot), not '$dispatch_boots'" >&2
  exit 2
fi
# shellcheck source=../Test/Qemu/ovmf-boot.sh
. "$root/Test/Qemu/ovmf-boot.sh"
jobs=${QEMU_JOBS:-$(nproc 2>/dev/null || echo 2)}
for program in "$out/host/SerialBench" "$out/host/LevelQueryBench"; do
  [ -x "$program" ] || { echo "$program is missing: run through make bench" >&2; exit 1; }
done
plugin=$root/build/tools/InsnRangeCount.so
[ -f "$plugin" ] || { echo "$plugin is missing: run through make bench" >&2; exit 1; }

echo "== bench: simulated board (${access_ns} ns per access)"
"$out/host/SerialBench" --access-ns "$access_ns" --json "$out/host.json"

echo "== bench: settled level query under callgrind"
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
  --collect-atstart=no --toggle-collect=BenchSettledQueries \
  "$out/host/LevelQueryBench" >"$out/levelquery.json" 2>"$out/callgrind.log"

#
# Image variants: the driver's objects linked again with other section and
# file alignments, with .rdata merged into .text, with and without LTO, as
# Platform/Dxe/Quorlane/CMakeLists.txt declares them (make bench builds them into
# build/bench/variants with list.txt). Each one is booted in QEMU to see
# whether OVMF loads and starts it.
#
echo "== bench: image variants"
variants=$out/variants
if [ ! -f "$variants/list.txt" ]; then
  echo "no image variants in $variants: run through make bench" >&2
  exit 1
fi
mapfile -t variant_list <"$variants/list.txt"
if ! cmp -s "$variants/as-built.efi" build/Quorlane.efi; then
  echo "the as-built variant differs from build/Quorlane.efi: the variant table is out of step with the image" >&2
  exit 1
fi

#
# QEMU boots: one that times Quorlane against the empty driver, alternating,
# then the dispatched boots and one per image variant, in parallel, each in
# its own folder.
#
boot () {
  local dir=$1 list=$2
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir/esp/EFI/BOOT"
  cp build/bench/BenchApp.efi "$dir/esp/EFI/BOOT/BOOTX64.EFI"
  cp "$list" "$dir/esp/bench.txt"
  cp "$@" "$dir/esp/"
  local rc=0
  ovmf_boot "$dir" "$limit" --debugcon || rc=$?
  echo "$rc" >"$dir/exit"
}

#
# The dispatched boot, reset to the boot manager's first application, with
# build/firmware/bench/OVMF_CODE.fd (the provider and Quorlane, in Debian
# 12's 4 MiB build on every machine) against
# build/firmware/bench/OVMF_CODE-provideronly.fd (the provider alone).
# BootExitApp reads the TSC first thing and ends QEMU. Under icount the TSC
# is the virtual clock (one tick per instruction; a halted CPU's wait is
# counted to its next timer without the host waiting), the same in every
# boot of one image whatever the host's load, so the boots run in parallel
# with the rest. Nothing asynchronous may reach the guest: no
# disk (a virtio disk's completions arrive when the host gets to them), the
# application handed over as QEMU's kernel (fw_cfg, read synchronously), the
# RTC on the virtual clock from a fixed date.
#
dispatch_boot () {
  local image=$1 dir=$2 rc=0
  shift 2
  rm -rf "$dir"
  mkdir -p "$dir"
  OVMF_CODE=build/firmware/$image ovmf_boot "$dir" "$dispatch_limit" --debugcon \
    -icount shift=0,sleep=off -rtc base=2026-01-01T00:00:00,clock=vm \
    -kernel build/bench/BootExitApp.efi "$@" || rc=$?
  echo "$rc" >"$dir/exit"
}

#
# The counted boots: the same dispatched boot with the counting plugin
# (build/tools/InsnRangeCount.so), which counts every instruction inside
# Quorlane's loaded image from its entry to its return, and those outside
# it meanwhile (the firmware code it calls). Where the image lies comes
# from an earlier boot of the same firmware image, whose BootExitApp
# reported it ("IMAGE <base> <size>"): under icount every boot of one image
# loads it at the same address, and each counted boot reports it again, so
# report.py can check that. <dir>/plugin.log holds the counts.
#
count_boot () {
  local image=$1 dir=$2 located=$3 base size
  read -r _ base size < <(grep -m1 '^IMAGE 0x' "$located/debugcon.log" 2>/dev/null || echo "IMAGE - -")
  if [ "$base" = - ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    echo "no IMAGE line in $located/debugcon.log: where Quorlane lies is not known" >"$dir/exit"
    return
  fi
  dispatch_boot "$image" "$dir" -d plugin -D "$dir/plugin.log" \
    -plugin "$plugin,base=$base,size=$size,entry=$((base + entry_rva))"
}

# Starts no more than QEMU_JOBS boots at a time.
throttle () {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
}

echo "== bench: QEMU/OVMF boots (TCG)"
qemu_out=$out/qemu
rm -rf "$qemu_out"
mkdir -p "$qemu_out"
cp build/Quorlane.efi "$variants/Quorlane.efi"
cp build/bench/EmptyDriver.efi "$variants/Empty.efi"
{
  # A first start of each warms the firmware's paths; then they alternate.
  for _ in $(seq $((reps + 1))); do
    echo "Empty.efi 1"
    echo "Quorlane.efi 1"
  done
} >"$variants/timing.txt"

# The timing boot runs alone, so other boots do not compete for the host.
boot "$qemu_out/timing" "$variants/timing.txt" "$variants/Quorlane.efi" "$variants/Empty.efi"

echo "== bench: counting plugin, against a BIOS of known instructions"
Bench/Plugin/check-plugin.sh "$plugin" "$out/plugin-check"

echo "== bench: dispatched boots (TCG, icount: $dispatch_boots of each image, in parallel)"
dispatch_out=$out/dispatch
rm -rf "$dispatch_out"
for run in $(seq "$dispatch_boots"); do
  for image in bench/OVMF_CODE.fd bench/OVMF_CODE-provideronly.fd bench/OVMF_CODE-emptypadded.fd; do
    throttle
    dispatch_boot "$image" "$dispatch_out/$(basename "$image" .fd)-$run" &
  done
done
# Where Quorlane lies in the two HOB-list images (bench/OVMF_CODE.fd's boots above tell it for that one).
for image in bench/OVMF_CODE-levelhob.fd bench/OVMF_CODE-longhob.fd; do
  throttle
  dispatch_boot "$image" "$dispatch_out/$(basename "$image" .fd)-located" &
done
for entry in "${variant_list[@]}"; do
  name=${entry%%$'\t'*}
  name=${name#name=}
  echo "$name.efi 1" >"$variants/$name.txt"
  throttle
  boot "$qemu_out/$name" "$variants/$name.txt" "$variants/$name.efi" &
done
wait

echo "== bench: counted boots (TCG plugin, icount: $dispatch_boots of each image, in parallel)"
entry_rva=$(python3 scripts/pe-edit.py build/tools entry-point build/Quorlane.efi)
count_out=$out/counted
rm -rf "$count_out"
for run in $(seq "$dispatch_boots"); do
  throttle
  count_boot bench/OVMF_CODE.fd "$count_out/OVMF_CODE-$run" "$dispatch_out/OVMF_CODE-1" &
  for image in levelhob longhob; do
    throttle
    count_boot "bench/OVMF_CODE-$image.fd" "$count_out/OVMF_CODE-$image-$run" "$dispatch_out/OVMF_CODE-$image-located" &
  done
done
wait

echo "== bench: FvInsert against liblzma and xz alone (paired runs)"
Bench/fvinsert-bench.sh "$out" "${OVMF_DIR:-/usr/share/OVMF}/OVMF_CODE_4M.fd" build/TestHiiProvider.ffs build/Quorlane.ffs \
  build/tools/FvInsert "$out/host/LzmaAlone"

echo "== bench: report"
python3 Bench/report.py "$out" "$root/build/bench.json"
echo "== bench: plots"
python3 Bench/plot.py "$root/build/bench.json" "$out/plots"
if [ "${BENCH_DOCS:-}" = 1 ]; then
  # report.py wrote the table into the docs; the pictures go beside it.
  docs=$root/Docs/Maintainer/Benchmarks
  mkdir -p "$docs"
  for svg in "$out"/plots/*.svg; do
    cp "$svg" "$docs/"
    echo "written: $docs/$(basename "$svg")"
  done
fi
