"""Whether the notch comes back above another always-on-top window, under each window manager, by hand
(not a test): prints a table, a row per setup and build, for the closing note.

usage: /usr/bin/python3 bench/above_probe.py [--jobs N] [--only WM[/COMPOSITOR],...] BINARY [BINARY...]

Setups: openbox, fluxbox, icewm, xfwm4 and metacity without a compositor, and openbox under picom
with shadows. Each runs on a desktop of its own (tests/e2e/wm_desktop.py), N at a time (default 3);
with several builds, each setup runs each build in turn on a fresh desktop.

As a user of a small always-on-top window would: once the pill is drawn, a plain light window of
520 x 300 (tests/e2e/keys_window.py) asks to stand at +700+0, over the pill's spot; it is made always
on top (`wmctrl -b add,above`) and activated. Columns:

  covered     whether the pill was hidden at the first look after the activation
  back after  the time from the activation until the pill is drawn on the screen again (up to 20 s)
  at 5 s      the pill drawn 5 s after the activation
  at 20 s     the pill drawn 20 s after the activation
  new window  a window opened at the top centre while the always-on-top one stays: whether it gets
              the keyboard, and the pill then
  gone        the always-on-top window closed: the notch's _NET_WM_STATE after it
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "tests", "e2e")
sys.path.insert(0, E2E)

SETUPS = [("openbox", "none"), ("fluxbox", "none"), ("icewm", "none"), ("xfwm4", "none"), ("metacity", "none"),
          ("openbox", "picom-shadows")]
CELL_BOUND_S = 420
WATCH_S = 20


def cell(binary):
    import wm_notch as wn
    from app_e2e import Failure, wait_for

    result = {}
    root = tempfile.mkdtemp(prefix="quorvel-above-probe-")
    notch = wn.Notch(binary, root)
    above = newcomer = None
    try:
        notch.wait_shown()
        notch.wait_pill()
        above = wn.KeysWindow("quorvel-above", "--at", "700,0", "--size", "520,300")
        subprocess.run(["wmctrl", "-i", "-r", str(above.xid), "-b", "add,above"], check=True)
        subprocess.run(["xdotool", "windowactivate", str(above.xid)], capture_output=True)
        activated = time.monotonic()
        wait_for("the always-on-top window to have the keyboard", lambda: wn.focused() == above.xid)
        result["covered"] = "yes" if not notch.pill_drawn() else "no"
        back = None
        checks = {5: None, WATCH_S: None}
        while time.monotonic() - activated < WATCH_S + 0.5:
            seen = notch.pill_drawn()
            elapsed = time.monotonic() - activated
            if seen and back is None:
                back = elapsed
            for at in checks:
                if checks[at] is None and elapsed >= at:
                    checks[at] = "pill seen" if seen else "covered"
            time.sleep(0.05)
        result["back after"] = f"{back:.2f} s" if back is not None else "never"
        result["at 5 s"], result["at 20 s"] = checks[5], checks[WATCH_S]

        # A new window at the top centre while the always-on-top one stays.
        width = wn.screen_size()[0]
        newcomer = wn.KeysWindow("quorvel-newcomer", "--at", f"{width // 2 - 300},0", "--size", "600,400")
        try:
            wait_for("the new window to have the keyboard", lambda: wn.focused() == newcomer.xid, timeout=15)
            keys = "keyboard"
        except Failure:
            keys = f"NO keyboard (0x{wn.focused():x})"
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not notch.pill_drawn():
            time.sleep(0.1)
        result["new window"] = f"{keys}; {'pill seen' if notch.pill_drawn() else 'covered'}"
        newcomer.stop()
        newcomer = None

        above.stop()
        above = None
        time.sleep(3)
        state = wn.x("xprop", "-id", str(notch.xid), "_NET_WM_STATE").split("=", 1)[-1].strip()
        result["gone"] = f"{state or 'no state'}; {'pill seen' if notch.pill_drawn() else 'covered'}"
        return result
    except Failure as failure:
        result["error"] = str(failure)
        return result
    finally:
        for window in (newcomer, above):
            if window:
                window.stop()
        notch.stop()
        shutil.rmtree(root, ignore_errors=True)


COLUMNS = ("covered", "back after", "at 5 s", "at 20 s", "new window", "gone")


def run_setup(binary, wm, compositor):
    import wm_desktop
    command = [sys.executable, os.path.join(HERE, "above_probe.py"), "--cell", os.path.abspath(binary)]
    try:
        done = subprocess.run([sys.executable, wm_desktop.__file__, wm, compositor] + command,
                              capture_output=True, text=True, timeout=CELL_BOUND_S)
    except subprocess.TimeoutExpired:
        return {"error": f"took longer than {CELL_BOUND_S} s"}
    for line in reversed(done.stdout.splitlines()):
        if line.startswith("{"):
            return json.loads(line)
    return {"error": (done.stderr.strip().splitlines() or ["no result"])[-1]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--only", default="")
    parser.add_argument("--cell", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    if args.cell:
        print(json.dumps(cell(args.binaries[0])), flush=True)
        return 0
    wanted = [s for s in args.only.split(",") if s]
    setups = [(wm, c) for wm, c in SETUPS if not wanted or any(w in (wm, f"{wm}/{c}") for w in wanted)]
    runs = [(binary, wm, c) for wm, c in setups for binary in args.binaries]
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda r: run_setup(*r), runs))
    print("| window manager | compositor | build | " + " | ".join(COLUMNS) + " |")
    print("|---|---|---|" + "---|" * len(COLUMNS))
    for (binary, wm, compositor), result in zip(runs, results):
        cells = [result.get(c, "") for c in COLUMNS]
        if "error" in result:
            cells[-1] = (cells[-1] + " " if cells[-1] else "") + f"(stopped: {result['error']})"
        print(f"| {wm} | {compositor} | {binary} | " + " | ".join(cells) + " |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
