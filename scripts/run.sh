#!/usr/bin/env bash
# Installs what is missing, builds, and runs the notch. Without a display it starts a virtual one
# (Xvfb + openbox + a private D-Bus session), saves a screenshot once the notch is up and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quorvel

bin=$root/build/default/src/main/quorvel
[[ -x $bin ]] || bin=$(find "$root/build/default" -type f -name quorvel -perm -u+x | head -n 1)

if [[ -n ${DISPLAY:-} ]]; then
  exec "$bin"
fi

mkdir -p "$root/artifacts"
shot=$root/artifacts/notch.png
echo "No display: running the notch under a virtual display (Ctrl-C to stop)."
exec bash scripts/with-desktop.sh bash -c '
  "$1" & app=$!
  trap "kill $app 2>/dev/null; wait $app 2>/dev/null" EXIT INT TERM
  sleep 4
  bash "$2/scripts/screenshot.sh" "$3" && echo "Screenshot of the notch: $3"
  wait $app' _ "$bin" "$root" "$shot"
