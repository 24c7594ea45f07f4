#!/usr/bin/env bash
# Side-by-side figures for the calendar's hostile feeds: this tree and an older commit (default:
# the last before the recurrence work), each built in the optimised preset, run one scenario per
# process so that peak memory is the scenario's own.
#   bash bench/calendar/run_feeds_bench.sh [OLD-COMMIT]     (LIMIT=seconds per run, default 300)
# The older tree is exported to build/feeds-bench-old/ and built there with this bench source.
set -euo pipefail
cd "$(dirname "$0")/../.."
old=${1:-22ab9a0}
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_NOHASHDIR=1
fi
build() {  # SOURCE-DIR BUILD-DIR (its own folder, so the tree's build/default keeps its options)
  (cd "$1" && CCACHE_BASEDIR=$PWD cmake --preset default -B "$2" -DQUORVEL_BUILD_UI=OFF -DQUORVEL_UNIT_TESTS=OFF >/dev/null &&
    CCACHE_BASEDIR=$PWD cmake --build "$2" --target calendar_feeds_bench -j "${JOBS:-4}" >/dev/null)
}
tree=build/feeds-bench-old
rm -rf "$tree" && mkdir -p "$tree"
git archive "$old" | tar -x -C "$tree"
cp bench/calendar/calendar_feeds_bench.cpp bench/calendar/CMakeLists.txt "$tree/bench/calendar/"
build "$tree" build/default
build . build/feeds-bench-new
new_bin=build/feeds-bench-new/bench/calendar/calendar_feeds_bench
old_bin=$tree/build/default/bench/calendar/calendar_feeds_bench
for feed in never20 oldseries minutely250 minutely1000 minutely20000; do
  for side in old new; do
    bin=$([[ $side == old ]] && echo "$old_bin" || echo "$new_bin")
    printf '%s ' "$side"; timeout "${LIMIT:-300}" "$bin" expand "$feed" || echo "($feed: no answer within ${LIMIT:-300} s)"
  done
done
for feed in minutely250 minutely1000 minutely20000; do
  for side in old new; do
    bin=$([[ $side == old ]] && echo "$old_bin" || echo "$new_bin")
    printf '%s ' "$side"; timeout "${LIMIT:-300}" "$bin" list "$feed" || echo "($feed: no answer within ${LIMIT:-300} s)"
  done
done
for side in old new; do
  bin=$([[ $side == old ]] && echo "$old_bin" || echo "$new_bin")
  echo "$side:"; timeout "${LIMIT:-300}" "$bin" events || echo "(no answer within ${LIMIT:-300} s)"
done
