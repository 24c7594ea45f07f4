#!/usr/bin/env bash
# Runs a libFuzzer target in fork mode and judges the run as the fuzz tests mean it:
#   bash fuzz/run_forked.sh TARGET LIBFUZZER-FLAGS... CORPUS-DIRS...
# A crash or sanitizer error fails it. An input slower than -timeout or over the memory limit is a
# finding: kept (under -artifact_prefix) and named here, and the run goes on and passes, unless
# -ignore_timeouts=0 or -ignore_ooms=0 makes that kind fail the run.
#
# libFuzzer's forked run already goes on past such an input, but ends with the exit code of its
# last child: a run whose time is up while a child sits on a slow input ends with 70 (time-out) or
# 71 (memory), as a crash would end it with its own code. Those two codes are only ever a child's
# time-out or memory finding, since a crash stops the run at once with another code.
set -uo pipefail

target=$1
shift
prefix=./ ignore_timeouts=1 ignore_ooms=1
for arg in "$@"; do
  case $arg in
    -artifact_prefix=*) prefix=${arg#*=} ;;
    -ignore_timeouts=*) ignore_timeouts=${arg#*=} ;;
    -ignore_ooms=*) ignore_ooms=${arg#*=} ;;
  esac
done

started=$(mktemp)
trap 'rm -f "$started"' EXIT
"$target" "$@"
status=$?

folder=$(dirname "${prefix}x")
base=$(basename "${prefix}x")
base=${base%x}
mapfile -t findings < <(find "$folder" -maxdepth 1 -type f -newer "$started" \
  \( -name "${base}timeout-*" -o -name "${base}oom-*" -o -name "${base}slow-unit-*" \) | sort)
for finding in "${findings[@]}"; do
  kind=${finding##*/"$base"}
  kind=${kind%%-*}
  echo "fuzz finding kept ($kind): $finding ($(stat -c %s "$finding") bytes)"
done

ignored=0
case $status in
  70) [[ $ignore_timeouts == 0 ]] || ignored=1 ;;
  71) [[ $ignore_ooms == 0 ]] || ignored=1 ;;
esac
if ((ignored)); then
  echo "fuzz: the run ended on its last child's finding (exit code $status), which is kept, not a failure"
  status=0
fi
if ((status == 0 && ${#findings[@]} > 0)); then
  echo "fuzz: ${#findings[@]} slow or memory-hungry input(s) kept as findings; the run went on and passes"
fi
exit "$status"
