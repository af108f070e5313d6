#!/bin/bash
# Runs every benchmark of the debug console and prints one table; the figures
# also go to build/bench.json. Called by `make bench`, which builds the images
# first and passes the image's object list and link flags:
#
#   QUORLANE_OBJS=... FW_LDFLAGS=... LINK_FW=lld-link Bench/run-bench.sh <outdir>
#
# Settings from the environment:
#   BENCH_ACCESS_NS   virtual cost of one port access on the simulated board (default 1000)
#   BENCH_REPS        LoadImage+StartImage repetitions per image in QEMU (default 11)
#   BENCH_BOOTS       dispatched boots per firmware image (default 7)
#   QEMU_TIMEOUT      hard limit of one boot in seconds (default 90)
#   OVMF_DIR          where OVMF_CODE_4M.fd and OVMF_VARS_4M.fd are (default /usr/share/OVMF)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/bench}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"

access_ns=${BENCH_ACCESS_NS:-1000}
reps=${BENCH_REPS:-11}
limit=${QEMU_TIMEOUT:-90}
# shellcheck source=../Test/Qemu/ovmf-boot.sh
. "$root/Test/Qemu/ovmf-boot.sh"
jobs=$(nproc 2>/dev/null || echo 2)
link=${LINK_FW:-lld-link}
: "${QUORLANE_OBJS:?run through make bench}" "${FW_LDFLAGS:?run through make bench}"

echo "== bench: host build"
cmake -S Bench -B "$out/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out/host" -j "$jobs" -- --no-print-directory -s >/dev/null

echo "== bench: simulated board (${access_ns} ns per access)"
"$out/host/SerialBench" --access-ns "$access_ns" --json "$out/host.json"

echo "== bench: settled level query under callgrind"
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
  --collect-atstart=no --toggle-collect=BenchSettledQueries \
  "$out/host/LevelQueryBench" >"$out/levelquery.json" 2>"$out/callgrind.log"

#
# Image variants: the same objects linked with smaller section and file
# alignments, with .rdata merged into .text, and the same sources built with
# -Oz. Each one is booted in QEMU to see whether OVMF loads and starts it.
#
echo "== bench: image variants"
variants=$out/variants
rm -rf "$variants"
mkdir -p "$variants/oz"
read -r -a objs <<<"$QUORLANE_OBJS"
read -r -a ldflags <<<"$FW_LDFLAGS"

# name|extra link flags|objects (fw = the image's, oz = rebuilt with -Oz)
variant_list=(
  "as-built||fw"
  "file-0x200-merge|/merge:.rdata=.text|fw"
  "file-0x40|/filealign:0x40|fw"
  "file-0x20|/filealign:0x20|fw"
  "file-0x20-merge|/filealign:0x20 /merge:.rdata=.text|fw"
  "sect-0x200|/align:0x200 /filealign:0x200|fw"
  "sect-0x40|/align:0x40 /filealign:0x40|fw"
  "sect-0x20|/align:0x20 /filealign:0x20|fw"
  "sect-0x20-merge|/align:0x20 /filealign:0x20 /merge:.rdata=.text|fw"
  "oz-file-0x20-merge|/filealign:0x20 /merge:.rdata=.text|oz"
)

fw_cxxflags=$(make -s --no-print-directory --eval='bench-print-flags: ; @echo $(FW_CXXFLAGS)' bench-print-flags)
oz_objs=()
for obj in "${objs[@]}"; do
  src=${obj#build/fw/Quorlane/}
  src=${src%.obj}.cpp
  oz=$variants/oz/$(printf '%s' "${src%.cpp}" | tr / _).obj
  oz_objs+=("$oz")
  # shellcheck disable=SC2086
  "${CXX_FW:-clang++}" ${fw_cxxflags/-Os/-Oz} -IPlatform/Dxe/Quorlane -c "$src" -o "$oz" &
done
wait

for entry in "${variant_list[@]}"; do
  IFS='|' read -r name extra set <<<"$entry"
  read -r -a extra_flags <<<"$extra"
  if [ "$set" = oz ]; then
    inputs=("${oz_objs[@]}")
  else
    inputs=("${objs[@]}")
  fi
  "$link" "${ldflags[@]}" "${extra_flags[@]}" /out:"$variants/$name.efi" "${inputs[@]}" 2>"$variants/$name.link.log" ||
    { echo "link of $name failed:"; cat "$variants/$name.link.log"; exit 1; }
done
printf '%s\n' "${variant_list[@]}" >"$variants/list.txt"
if ! cmp -s "$variants/as-built.efi" build/Quorlane.efi; then
  echo "the as-built variant differs from build/Quorlane.efi: the object list or flags are out of step" >&2
  exit 1
fi

#
# QEMU boots: one that times Quorlane against the empty driver, alternating,
# then one per image variant, in parallel, each in its own folder.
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
for entry in "${variant_list[@]}"; do
  name=${entry%%|*}
  echo "$name.efi 1" >"$variants/$name.txt"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  boot "$qemu_out/$name" "$variants/$name.txt" "$variants/$name.efi" &
done
wait

#
# The dispatched boot: reset to the boot manager's first application
# (BootExitApp ends QEMU at once) with build/firmware/OVMF_CODE.fd (the
# provider and Quorlane) against build/firmware/bench/OVMF_CODE-provideronly.fd
# (the provider alone). One boot at a time, the images alternating, so that
# both see the same host; a first boot of each is not counted (it warms the
# host's caches of the images and of QEMU).
#
echo "== bench: dispatched boots (TCG)"
boots=${BENCH_BOOTS:-7}
dispatch_out=$out/dispatch
rm -rf "$dispatch_out"
mkdir -p "$dispatch_out"
: >"$dispatch_out/times.txt"
for run in $(seq 0 "$boots"); do
  for image in OVMF_CODE.fd bench/OVMF_CODE-provideronly.fd; do
    name=$(basename "$image" .fd)
    dir=$dispatch_out/$name-$run
    mkdir -p "$dir/esp/EFI/BOOT"
    cp build/bench/BootExitApp.efi "$dir/esp/EFI/BOOT/BOOTX64.EFI"
    rc=0
    OVMF_CODE=build/firmware/$image ovmf_boot "$dir" "$limit" --debugcon || rc=$?
    # run image exit-status milliseconds
    echo "$run $name $rc $(sed -n 's/^milliseconds //p' "$dir/status")" >>"$dispatch_out/times.txt"
  done
done

echo "== bench: report"
python3 Bench/report.py "$out" "$root/build/bench.json"
