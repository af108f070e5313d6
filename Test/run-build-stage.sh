#!/bin/bash
# A stage of make test with a build folder of its own (Test/Stages.cmake):
# configures <output>/<preset> with its preset (CMakePresets.json), the
# images read from <output>, builds it, then
#
#   run-build-stage.sh host|host-san <output>   runs its ctest, every label
#   run-build-stage.sh fuzz <output>            runs each fuzz target briefly
#                                               over its seeds (Fuzz/run.sh)
#
# JOBS: build and test parallelism (default nproc). The configure's status
# lines are dropped; its errors and warnings show.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 2 ] || [[ ! "$1" =~ ^(host|host-san|fuzz)$ ]]; then
  echo "usage: $0 host|host-san|fuzz <output>" >&2
  exit 2
fi
preset=$1
out=$(realpath -m "$2")
folder=$out/$preset
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cd "$root"
cmake --no-warn-unused-cli --preset "$preset" -B "$folder" -DQUORLANE_OUTPUT_DIR="$out" \
  -DQUORLANE_IMAGE_DIR="$out" >/dev/null
cmake --build "$folder" -j "$jobs"
case $preset in
  fuzz) exec Fuzz/run.sh "$folder" smoke ;;
  *) exec ctest --preset "$preset" --test-dir "$folder" -j "$jobs" ;;
esac
