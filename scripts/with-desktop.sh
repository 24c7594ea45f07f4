#!/usr/bin/env bash
# Runs CMD... on a desktop. With $DISPLAY set it just runs CMD. Without one it starts a private
# desktop: Xvfb on a free display (1920x1080x24) with a grey background, openbox for the EWMH hints and a private D-Bus
# session bus (QUORVEL_SCREEN sets the screen, 1920x1080x24 by default); CMD runs with DISPLAY and DBUS_SESSION_BUS_ADDRESS pointing at them, and everything
# is torn down afterwards. The exit status is CMD's.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi
if [[ -n ${DISPLAY:-} ]]; then
  exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/with-desktop.XXXXXX")
xvfb_pid=""
wm_pid=""
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd lets the server pick a free display number itself, so parallel runs never collide.
Xvfb -displayfd 3 -screen 0 "${QUORVEL_SCREEN:-1920x1080x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# Up to three minutes, for the server and for the window manager below: a bound, never a pace (the
# window manager has taken over a minute beside other test runs and builds).
deadline=$((SECONDS + 180))
while ((SECONDS < deadline)); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "with-desktop: Xvfb failed" >&2; exit 1; }
  sleep 0.05
done
[[ -s $work/display ]] || { echo "with-desktop: Xvfb did not report a display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# In a session of its own: a test stops it (SIGSTOP), and a stopped process in CMD's process group
# would have the kernel hang up the whole group (openbox, CMD, ctest) once the group is orphaned.
setsid openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# Wait until the window manager takes in windows, so CMD's first window is managed. openbox
# announces itself, and publishes its client list, before it has finished starting, and a window
# mapped in that gap can stay unmapped for good. So a probe window is mapped, a fresh one each
# half second, until one joins the client list (up to three minutes).
wm_takes_windows() {
  local deadline=$((SECONDS + 180)) probe id managed
  while ((SECONDS < deadline)); do
    kill -0 "$wm_pid" 2>/dev/null || return 1
    xmessage -name quorvel-wm-probe -geometry +0+0 probe >/dev/null 2>&1 &
    probe=$!
    managed=
    for _ in $(seq 10); do
      sleep 0.05
      for id in $(xdotool search --classname quorvel-wm-probe 2>/dev/null); do
        xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -qiw "$(printf '0x%x' "$id")" && managed=1
      done
      [[ -n $managed ]] && break
    done
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
    if [[ -n $managed ]]; then
      # Gone from the list again before CMD starts, so a test that counts windows starts from none.
      while ((SECONDS < deadline)) && xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q "0x"; do sleep 0.05; done
      return 0
    fi
  done
  return 1
}
wm_takes_windows || { cat "$work/openbox.log" >&2; echo "with-desktop: openbox did not start" >&2; exit 1; }
# A neutral grey desktop rather than X's black, so windows and screenshots read as on a real one.
xsetroot -solid '#8a8f98' 2>/dev/null || true

status=0
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- "$@" || status=$?
else
  eval "$(dbus-launch --sh-syntax)"
  "$@" || status=$?
  kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
fi
exit "$status"
