#!/usr/bin/env bash
# run_forked.sh over the slow-input probe: a slow input is kept and named while the run passes,
# unless time-outs are told to fail it.
#   bash run_forked_test.sh RUN_FORKED PROBE WORK-FOLDER
set -uo pipefail
driver=$1 probe=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
failed=0

run() {  # NAME FLAGS...: runs the probe through the driver; its output in $work/NAME.log
  local name=$1
  shift
  mkdir -p "$work/$name-corpus"
  bash "$driver" "$probe" -timeout=1 -max_total_time=2 -fork=1 "$@" -artifact_prefix="$work/$name-" \
    "$work/$name-corpus" >"$work/$name.log" 2>&1
}
check() {  # WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failed=1; fi
}

run kept -ignore_timeouts=1
status=$?
check "the run passes (exit $status)" test "$status" = 0
check "libFuzzer ended it on a time-out" grep -q "exit code 70" "$work/kept.log"
check "the slow input is named" grep -q "fuzz finding kept (timeout): $work/kept-timeout-" "$work/kept.log"
check "the slow input is kept" test -f "$(compgen -G "$work/kept-timeout-*" | head -n 1)"

run failing -ignore_timeouts=0
status=$?
check "with time-outs not ignored the run fails (exit $status)" test "$status" = 70

if ((failed)); then
  for log in "$work"/*.log; do
    echo "--- $log"
    tail -n 30 "$log"
  done
else
  rm -rf "$work"
fi
exit "$failed"
