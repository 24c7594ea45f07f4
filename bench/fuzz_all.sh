#!/usr/bin/env bash
# Runs every libFuzzer target for MINUTES minutes (default 10) from its seed corpus plus what
# earlier runs found, PARALLEL targets at a time (default 1), and prints one line per target:
# runs, coverage, corpus size, and how many slow, memory-hungry or crashing inputs it kept.
# Findings are saved under build/fuzz/findings/<target>/; a crash input belongs in the target's
# corpus once it is fixed.
#   bash bench/fuzz_all.sh [MINUTES [PARALLEL [TARGET...]]]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
parallel=${2:-1}
shift $(($# > 2 ? 2 : $#))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_all -j "$(nproc)" >/dev/null

mapfile -t targets < <(if (($#)); then printf '%s\n' "$@"; else
  find build/fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -name '*_fuzz' -perm -u+x -printf '%f\n' | sort; fi)
report=build/fuzz/fuzz-report.txt
: >"$report"

run_one() {
  local target=$1 binary seeds work findings log status=0 last kept
  binary=$(find build/fuzz/fuzz -mindepth 2 -maxdepth 2 -type f -name "$target")
  seeds=$(find fuzz -type d -path "*/corpus/$target")
  work=build/fuzz/long-corpus/$target
  findings=build/fuzz/findings/$target
  log=build/fuzz/findings/$target.log
  mkdir -p "$work" "$findings"
  "$binary" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -max_total_time=$((minutes * 60)) \
    -fork=1 -ignore_timeouts=1 -ignore_ooms=1 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$seeds" >"$log" 2>&1 || status=$?
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 || true)
  kept=$(find "$findings" -type f | wc -l)
  echo "$target: exit $status; ${last:-no progress line}; findings kept: $kept" | tee -a "$report"
}

for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  run_one "$target" &
done
wait
echo "report: $report"
