#!/usr/bin/env bash
# Installs what is missing, builds, and runs the notch. Without a display it starts a virtual one
# (Xvfb + openbox + a private D-Bus session), saves a screenshot once the notch is up and one of
# the open panel (the pointer resting on the notch), and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
cmake --preset default -DQUORVEL_BUILD_UI=ON >/dev/null
cmake --build --preset default -j "$(nproc)" --target quorvel

bin=$root/build/default/src/main/quorvel
[[ -x $bin ]] || bin=$(find "$root/build/default" -type f -name quorvel -perm -u+x | head -n 1)

if [[ -n ${DISPLAY:-} ]]; then
  exec "$bin"
fi

mkdir -p "$root/artifacts"
shot=$root/artifacts/notch.png
open_shot=$root/artifacts/notch-open.png
echo "No display: running the notch under a virtual display (Ctrl-C to stop)."
# xcompmgr composites the desktop, so the window's transparent corners show the desktop behind the
# pill. Once the pill is drawn (the screen is no longer one colour; a loaded machine may take a while)
# a screenshot of it; then the pointer comes onto it from below, the host reports the hover, the
# panel opens, and a second screenshot shows it.
exec bash scripts/with-desktop.sh bash -c '
  xcompmgr >/dev/null 2>&1 & comp=$!
  "$1" & app=$!
  trap "kill $app $comp 2>/dev/null; wait $app $comp 2>/dev/null" EXIT INT TERM
  colours() { import -window root "$1" && convert "$1" -format %k info:; }
  for _ in $(seq 120); do (($(colours "$3") > 1)) && break; sleep 0.5; done
  echo "Screenshot of the notch: $3"
  read -r width _ < <(xdotool getdisplaygeometry)
  closed=$(colours "$4")
  for _ in $(seq 40); do
    xdotool mousemove $((width / 2)) 300 && sleep 0.2 && xdotool mousemove $((width / 2)) 14
    sleep 1.5
    (($(colours "$4") > closed + 50)) && break
  done
  sleep 1
  import -window root "$4" && echo "Screenshot of the open panel: $4"
  xdotool mousemove $((width / 2)) 900
  wait $app' _ "$bin" "$root" "$shot" "$open_shot"
