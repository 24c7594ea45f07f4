#!/usr/bin/env bash
# Runs a window_shape_e2e.py case (tests/e2e) N times side by side, each on its own private desktop,
# beside L busy loops, and lists each run's verdict: how the first opening is reproduced under load.
#   usage: shape_runs.sh [-n N] [-l LOOPS] [-c CASE] [-w WM] [-k COMPOSITOR] [-o DIR] BINARY
set -uo pipefail
n=6 loops=6 case=first-opening wm=xfwm4 compositor=none out=
while getopts n:l:c:w:k:o: opt; do
  case $opt in
    n) n=$OPTARG ;; l) loops=$OPTARG ;; c) case=$OPTARG ;; w) wm=$OPTARG ;; k) compositor=$OPTARG ;; o) out=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($# == 1)) || { echo "usage: $0 [-n N] [-l LOOPS] [-c CASE] [-w WM] [-k COMPOSITOR] [-o DIR] BINARY" >&2; exit 2; }
bin=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${out:-$(mktemp -d "${TMPDIR:-/tmp}/shape-runs.XXXXXX")}
mkdir -p "$out"

busy=()
for _ in $(seq "$loops"); do (while :; do :; done) & busy+=($!); done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT

start=$SECONDS
runs=()
for i in $(seq "$n"); do
  (
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS /usr/bin/python3 \
      "$root/tests/e2e/window_shape_e2e.py" "$case" "$wm" "$compositor" "$bin" "$out/shots-$i" >"$out/$i.log" 2>&1
    echo $? >"$out/$i.rc"
  ) &
  runs+=($!)
done
wait "${runs[@]}"
pass=0
for i in $(seq "$n"); do [[ $(cat "$out/$i.rc") == 0 ]] && pass=$((pass + 1)); done
echo "$case/$wm/$compositor, $n runs side by side beside $loops busy loops, $((SECONDS - start)) s: $pass passed; logs in $out"
grep -h "^FAIL" "$out"/*.log | cut -c1-220 | sed 's/^/  /'
