#!/usr/bin/env bash
# Runs a desktop case N times side by side for each given binary, beside L busy loops, and counts
# the runs whose screen showed the notch undrawn (a panel or pill left black, or not there at all).
#   usage: busy_runs.sh [-n N] [-l LOOPS] [-s SCRIPT] [-c CASE] [-o DIR] BINARY...
# SCRIPT is window_life_e2e.py (the default) or closed_notch_e2e.py, from tests/e2e.
# Every run has its own private desktop (scripts/with-desktop.sh). Binaries given together run in
# the same round, so a base build and a fixed one meet the same load.
set -uo pipefail
n=10 loops=6 case=page out= script=window_life_e2e.py
while getopts n:l:s:c:o: opt; do
  case $opt in
    n) n=$OPTARG ;; l) loops=$OPTARG ;; s) script=$OPTARG ;; c) case=$OPTARG ;; o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($# > 0)) || { echo "usage: $0 [-n N] [-l LOOPS] [-s SCRIPT] [-c CASE] [-o DIR] BINARY..." >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/busy-runs.XXXXXX")}
mkdir -p "$out"

busy=()
for _ in $(seq "$loops"); do (while :; do :; done) & busy+=($!); done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT

shots=
[[ $script == closed_notch_e2e.py ]] && shots=1  # it keeps its screenshots there
start=$SECONDS
runs=()
for bin in "$@"; do
  tag=$(basename "$bin")
  for i in $(seq "$n"); do
    (
      env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS bash "$root/scripts/with-desktop.sh" \
        /usr/bin/python3 "$root/tests/e2e/$script" "$case" "$bin" ${shots:+"$out/shots-$tag-$i"} >"$out/$tag-$i.log" 2>&1
      echo $? >"$out/$tag-$i.rc"
    ) &
    runs+=($!)
  done
done
wait "${runs[@]}"
echo "$case, $n runs per binary side by side beside $loops busy loops, $((SECONDS - start)) s; logs in $out"
for bin in "$@"; do
  tag=$(basename "$bin")
  pass=0 never=0 late=0 other=0
  for i in $(seq "$n"); do
    log=$out/$tag-$i.log
    if [[ $(cat "$out/$tag-$i.rc") == 0 ]]; then
      pass=$((pass + 1))
    elif grep -qE "after it opened either|not \(10, 10, 10\)|the pill at the top centre|pure black, within" "$log"; then
      never=$((never + 1))
    elif grep -qE "drawn [0-9]+ s after it opened" "$log"; then
      late=$((late + 1))
    else
      other=$((other + 1))
    fi
  done
  echo "$tag: $pass passed, $never not drawn (black or missing), $late drawn late, $other failed otherwise"
  grep -h "^FAIL" "$out/$tag"-*.log | cut -c1-220 | sed 's/^/  /'
done
