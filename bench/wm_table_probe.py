"""What the screen shows outside the notch's outline under each window manager and compositor, by hand
(not a test): prints a table, a row per setup, for the closing note.

usage: /usr/bin/python3 bench/wm_table_probe.py [--jobs N] [--only WM[/COMPOSITOR],...] BINARY

Setups: openbox, fluxbox, icewm, xfwm4 and metacity, each without a compositor, under picom with
shadows, under picom with blur and under xcompmgr -c; and xfwm4 with its own compositor. Each runs on
a desktop of its own (tests/e2e/wm_desktop.py: Xvfb, the window manager, a patterned desktop, the
compositor), N at a time (default 3), with two plain windows A and B at the bottom of the screen.
The screen around the notch's window (the window and 64 px beside it, where a shadow would fall) is
compared pixel by pixel with the desktop before the program started, outside the notch's outline
(grown by 3 px for soft edges). Columns:

  first map     read as fast as the screen can be read from launch until 2 s after the pill is
                drawn: the largest count of differing pixels in one read, and in how many reads
  at rest       15 s after start-up (the last of reads until it is clean, at most 15 s)
  openings      after each of three openings by the pointer (the largest)
  Alt+Tab       after a click into the open panel and six Alt+Tab from A: whom they reached
                (notch = the notch took the keyboard) and the screen after them
  minimise      xdotool windowminimize: the largest count in the 1.5 s after (a window manager's
                animation), and whether the notch came back
  workspace     the notch sent to workspace 2, seen from workspace 3: shown or not

"clean" is no differing pixel; "N px" gives the count (capped at 2000 per read) and the box.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "tests", "e2e")
sys.path.insert(0, E2E)

WMS = ("openbox", "fluxbox", "icewm", "xfwm4", "metacity")
COMPOSITORS = ("none", "picom-shadows", "picom-blur", "xcompmgr")
SETUPS = [(wm, c) for wm in WMS for c in COMPOSITORS] + [("xfwm4-compositor", "none")]
CELL_BOUND_S = 420
FIRST_MAP_AFTER_PILL_S = 2.0


def describe(found):
    if not found:
        return "clean"
    count, box = found[0], found[1]
    return f"{'≥' if count > 2000 else ''}{min(count, 2000)} px {box[0]},{box[1]}–{box[2]},{box[3]}"


# ---- one setup, on its own desktop --------------------------------------------------------------

def cell(binary):
    import wm_notch as wn
    from app_e2e import Failure

    result = {}
    width, height = wn.screen_size()
    desktop = wn.Shot(wn.screen_region())
    others = wn.Bystanders()
    root = tempfile.mkdtemp(prefix="quorvel-wm-probe-")
    notch = wn.Notch(binary, root)
    try:
        # First map: the default notch (the idle pill, 264 x 40 at the top centre) and its window's
        # place, read until the pill is drawn and a while after.
        box = ((width - 264) // 2, 0, 264, 40)
        allowed = wn.grown(wn.outline_rows(box, wn.CLOSED_RADIUS, wn.SHOULDER, width, height), wn.EDGE_PX, height)
        left = max(0, (width - wn.WINDOW_SIZE[0]) // 2 - wn.SHADOW_REACH)
        region = (left, 0, min(width - left, wn.WINDOW_SIZE[0] + 2 * wn.SHADOW_REACH),
                  wn.WINDOW_SIZE[1] + wn.SHADOW_REACH)
        near = lambda px, py: wn.near_outline(box, wn.CLOSED_RADIUS, wn.SHOULDER, px, py)  # noqa: E731
        reads, dirty, worst, pill_at = 0, 0, None, None
        started = time.monotonic()
        while time.monotonic() - started < 90:
            found = wn.outside_outline(desktop, wn.Shot(region), allowed, near=near)
            reads += 1
            if found:
                dirty += 1
                if not worst or found[0] > worst[0]:
                    worst = found
            if pill_at is None and notch.shown() and notch.pill_drawn():
                pill_at = time.monotonic()
            if pill_at and time.monotonic() - pill_at > FIRST_MAP_AFTER_PILL_S:
                break
        result["first map"] = (f"{describe(worst)} in {dirty} of {reads} reads" if worst else
                               f"clean in {reads} reads")
        if pill_at is None:
            result["first map"] += "; no pill within 90 s"
            return result

        def outside(what):
            try:
                notch.only_the_notch(desktop, what)
                return None
            except Failure as failure:
                return str(failure)

        def short(failure):
            if not failure:
                return "clean"
            text = failure.split(": ", 1)[1]
            count = int(text.split(" ", 1)[0])
            text = text.split(" (at ")[0].replace(" outside the notch's outline differ from the desktop", "")
            return ("≥2000" + text[len(str(count)):]) if count > 2000 else text

        result["at rest"] = short(outside("at rest"))
        worst_opening = None
        for _ in range(3):
            notch.open()
            notch.leave()
            failure = outside("after an opening")
            worst_opening = worst_opening or failure
        result["openings"] = short(worst_opening)

        # Alt+Tab after the notch was used: a click into the open panel's title.
        notch.open()
        ox, oy = notch.origin()
        wn.x("xdotool", "mousemove", str(ox + 40), str(oy + 24))
        time.sleep(0.3)
        wn.x("xdotool", "click", "1")
        notch.leave()
        others.activate("A")
        seen = others.alt_tabs(notch.xid)
        result["Alt+Tab"] = f"A→{'→'.join(seen)}; {short(outside('after Alt+Tab'))}"

        region = notch.region()
        box = notch.box()
        allowed = notch.allowed()
        near = lambda px, py: wn.near_outline(box, wn.CLOSED_RADIUS, wn.SHOULDER, px, py)  # noqa: E731
        subprocess.run(["xdotool", "windowminimize", str(notch.xid)], capture_output=True)
        worst, started = None, time.monotonic()
        while time.monotonic() - started < 1.5:
            found = wn.outside_outline(desktop, wn.Shot(region), allowed, near=near)
            if found and (not worst or found[0] > worst[0]):
                worst = found
        back = False
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not back:
            back = notch.pill_drawn()
            time.sleep(0.3)
        result["minimise"] = f"{describe(worst)}; {'came back' if back else 'gone'}"
        wn.x("xdotool", "set_desktop_for_window", str(notch.xid), "1")
        wn.switch_desktop(2)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (wn.window_desktop(notch.xid) == wn.ALL_DESKTOPS
                                                    and notch.pill_drawn()):
            time.sleep(0.3)
        shown = notch.pill_drawn()
        result["workspace"] = f"{'shown' if shown else 'not shown'} (_NET_WM_DESKTOP {wn.window_desktop(notch.xid)})"
        wn.switch_desktop(0)

        return result
    except Failure as failure:
        result["error"] = str(failure)
        return result
    finally:
        others.stop()
        notch.stop()


# ---- the table ----------------------------------------------------------------------------------

COLUMNS = ("first map", "at rest", "openings", "Alt+Tab", "minimise", "workspace")


def run_setup(binary, wm, compositor):
    import wm_desktop
    command = [sys.executable, os.path.join(HERE, "wm_table_probe.py"), "--cell", os.path.abspath(binary)]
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
    parser.add_argument("binary")
    args = parser.parse_args()
    if args.cell:
        print(json.dumps(cell(args.binary)), flush=True)
        return 0
    wanted = [s for s in args.only.split(",") if s]
    setups = [(wm, c) for wm, c in SETUPS
              if not wanted or any(w in (wm, f"{wm}/{c}") for w in wanted)]
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda s: run_setup(args.binary, *s), setups))
    print("| window manager | compositor | " + " | ".join(COLUMNS) + " |")
    print("|---|---|" + "---|" * len(COLUMNS))
    for (wm, compositor), result in zip(setups, results):
        cells = [result.get(c, "") for c in COLUMNS]
        if "error" in result:
            cells[-1] = (cells[-1] + " " if cells[-1] else "") + f"(stopped: {result['error']})"
        print(f"| {wm} | {compositor} | " + " | ".join(cells) + " |", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
