#!/usr/bin/env bash
# Runs the fuzz targets built in <build dir>.
#
#   run.sh <build dir> smoke              each target briefly over the seed corpus (CI)
#   run.sh <build dir> long <s> <jobs>    each target for <s> seconds with <jobs> workers
#
# New inputs go to <build dir>/corpus/<target>, never into the seeds kept in
# Fuzz/corpus; a crash, leak or time-out leaves its input in
# <build dir>/artifacts and fails the run. Ends with "N passed, M failed",
# one check a target.
set -euo pipefail

BUILD=$(cd "$1" && pwd)
MODE=$2
SECONDS_EACH=${3:-60}
JOBS=${4:-4}
HERE=$(cd "$(dirname "$0")" && pwd)
TARGETS=(DebugLevelFuzz PrintFuzz SerialPortFuzz FvInsertFuzz PeImageFuzz)

status=0
failed=0
for target in "${TARGETS[@]}"; do
  work="$BUILD/corpus/$target"
  artifacts="$BUILD/artifacts/$target"
  logs="$BUILD/logs/$target"
  mkdir -p "$work" "$artifacts" "$logs"
  common=(-timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/")
  # A target's dictionary, if it has one (Fuzz/<target>.dict).
  if [[ -f "$HERE/$target.dict" ]]; then
    common+=(-dict="$HERE/$target.dict")
  fi
  common+=("$work" "$HERE/corpus/$target")
  case "$MODE" in
    smoke)
      if "$BUILD/$target" -runs=20000 -max_total_time=15 "${common[@]}" >"$logs/smoke.log" 2>&1; then
        echo "  $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$logs/smoke.log" | grep -o '[0-9]*$') runs, no finding"
      else
        echo "  $target: FAILED (log: $logs/smoke.log)"
        tail -n 30 "$logs/smoke.log"
        failed=$((failed + 1))
        status=1
      fi
      ;;
    long)
      echo "  $target: $SECONDS_EACH s, $JOBS workers"
      rm -f "$logs"/fuzz-*.log
      # -jobs leaves one fuzz-<n>.log per job in the working directory.
      found=0
      if ! (cd "$logs" && "$BUILD/$target" -max_total_time="$SECONDS_EACH" -jobs="$JOBS" -workers="$JOBS" \
              "${common[@]}" >/dev/null 2>&1); then
        found=1
      fi
      total=0
      for log in "$logs"/fuzz-*.log; do
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
        total=$((total + ${runs:-0}))
        if grep -q -E '^==[0-9]+==ERROR|FUZZ_CHECK failed|ERROR: libFuzzer' "$log"; then
          echo "  $target: finding in $log"
          found=1
        fi
      done
      echo "  $target: $total executions"
      failed=$((failed + found))
      [ "$found" -eq 0 ] || status=1
      ;;
    *)
      echo "usage: $0 <build dir> smoke|long [seconds] [jobs]" >&2
      exit 2
      ;;
  esac
done

# One check a target, counted as make test counts a stage's checks.
echo "$(( ${#TARGETS[@]} - failed )) passed, $failed failed"
exit $status
