#!/bin/bash
# make test's reporting, in one place: each stage runs with its whole output
# in a log of its own, and the console gets one line a stage.
#
#   run-stage.sh --start <logdir>
#       forget the results of an earlier run
#   run-stage.sh [--build] <logdir> <stage> <command ...>
#       runs <command> (`make <stage>`, typically) with stdout and stderr into
#       <logdir>/<stage>.log and prints "<stage>  PASS|FAIL  <counts>  <time>".
#       Its checks are counted from the log (see count below): under
#       `ctest -V`, each test's own counts or the test as one check; else the
#       stage scripts' own "N passed, M failed" lines; else the stage as one. A stage that fails with nothing counted
#       failed is one failed check more: a failure is never a pass. On a
#       failure, the log's last lines and its path follow. Lines of the form
#       "download: ..." (what a stage fetches and where it keeps it) reach
#       the console as they come. --build: a build step, no check of its own
#       when it works; if it fails, the closing line follows at once and
#       the exit status is 1: the later stages need the build.
#       Otherwise exit 0, so that every stage runs; the summary tells.
#   run-stage.sh --summary <logdir>
#       prints the closing line, exactly "N passed, M failed", over every
#       stage since --start; exit 1 when a check failed or a stage is missing.
set -uo pipefail

readonly TAIL_LINES=40

usage () {
  echo "usage: $0 --start <logdir> | [--build] <logdir> <stage> <command ...> | --summary <logdir>" >&2
  exit 2
}

# seconds <n>: "42 s" or "3 min 07 s".
seconds () {
  if [ "$1" -ge 60 ]; then
    printf '%d min %02d s' $(($1 / 60)) $(($1 % 60))
  else
    printf '%d s' "$1"
  fi
}

# count <log>: prints "<passed> <failed> <not run>" of the checks the log reports.
# Under `ctest -V` each test's own lines carry "<test number>: "; a test
# whose output counts its checks (an inner ctest's summary, a script's "N
# passed, M failed") gives those, any other test counts as one, and a test
# ctest skipped (SKIP_RETURN_CODE: a missing requirement) is not run, never
# passed. Without ctest: the scripts' "N passed, M failed" lines, else
# nothing ("- -").
count () {
  awk '
    function add(k, p, f) { inner[k] = 1; ip[k] += p; ifl[k] += f }
    match($0, /^[0-9]+: /) {
      k = substr($0, 1, RLENGTH - 2); line = substr($0, RLENGTH + 1)
      if (line ~ /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/) {
        split(line, w, /[ ,]+/); f = w[4] + 0; t = w[9] + 0; add(k, t - f, f)
      } else if (line ~ /^[0-9]+ passed, [0-9]+ failed$/) {
        split(line, w, /[ ,]+/); add(k, w[1] + 0, w[3] + 0)
      }
      next
    }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      match($0, /#[0-9]+/); k = substr($0, RSTART + 1, RLENGTH - 1); seen = 1
      if ($0 ~ /Not Run|Skipped|Disabled/) status[k] = "notrun"
      else if ($0 ~ / Passed +[0-9.]+ sec$/) status[k] = "pass"
      else status[k] = "fail"
      next
    }
    /^[0-9]+ passed, [0-9]+ failed$/ { split($0, w, /[ ,]+/); sp += w[1]; sf += w[3]; plain = 1 }
    END {
      if (seen) {
        for (k in status) {
          if (status[k] == "notrun") { n++; continue }
          if (k in inner) {
            p += ip[k]; f += ifl[k]
            if (status[k] == "fail" && ifl[k] == 0) f++
          } else if (status[k] == "pass") p++
          else f++
        }
        print p + 0, f + 0, n + 0
      } else if (plain) print sp, sf, 0
      else print "-", "-", 0
    }' "$1"
}

case ${1:-} in
  --start)
    [ $# -eq 2 ] || usage
    mkdir -p "$2" && : >"$2/results"
    exit
    ;;
  --summary)
    [ $# -eq 2 ] || usage
    if [ ! -s "$2/results" ]; then
      echo "0 passed, 1 failed"
      exit 1
    fi
    read -r passed failed < <(awk '{ p += $2; f += $3 } END { print p, f }' "$2/results")
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
    ;;
esac

build=
if [ "${1:-}" = --build ]; then
  build=1
  shift
fi
[ $# -ge 3 ] || usage
logdir=$1 stage=$2
shift 2
mkdir -p "$logdir"
log=$logdir/$stage.log

start=$SECONDS
# The stage's output goes whole to its log; only the download lines pass.
"$@" </dev/null 2>&1 | tee "$log" | grep --line-buffered '^download: ' | sed -u 's/^/  /'
status=${PIPESTATUS[0]}
elapsed=$((SECONDS - start))

read -r passed failed notrun < <(count "$log")
if [ -n "$build" ]; then
  passed=0 failed=0
elif [ "$passed" = - ]; then
  # No counts in the log: the stage is its own check.
  if [ "$status" -eq 0 ]; then passed=1 failed=0; else passed=0 failed=1; fi
fi
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  failed=1
fi
result=PASS
[ "$status" -eq 0 ] || result=FAIL

counts=
[ -n "$build" ] || counts="$passed passed, $failed failed"
[ "$notrun" -eq 0 ] || counts+=", $notrun not run"
printf '%-26s %s  %-32s %s\n' "$stage" "$result" "$counts" "$(seconds "$elapsed")"
printf '%s %s %s %s %s\n' "$stage" "$passed" "$failed" "$status" "$elapsed" >>"$logdir/results"

if [ "$status" -ne 0 ]; then
  echo "  --- the last $TAIL_LINES lines of $log:"
  tail -n "$TAIL_LINES" "$log" | cut -c1-200 | sed 's/^/  | /'
  echo "  --- whole log: $log"
  if [ -n "$build" ]; then
    echo "  the later stages need this build: not run"
    exec "$0" --summary "$logdir"
  fi
fi
exit 0
