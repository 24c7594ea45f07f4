"""Drags of the pill as the panel opens under it, made as a hand makes them, by hand (not a test).

usage: python3 bench/pill_drag_probe.py [--wm WM] [--drags N] [--delay S] [--rounds R] BINARY [OTHER-BINARY...]

Each build in turn, R rounds (default 2), each on a fresh desktop of its own (tests/e2e/wm_desktop.py:
WM, openbox by default, no compositor): the program starts, its notch is dragged from the top dock
to the right edge, then N times (default 8) from one side of the screen to the other. Each drag:
the pointer comes onto the pill from inside the screen (XTest motions), rests there S seconds
(default 0.3: past the hover's dwell, while the panel opens under it), presses, makes 40 moves over
1.6 s to the middle of the other side's screen edge and lets go. It docked when the window stands
at that edge within 10 s (after one that did not, the next starts from where the notch stands).
Prints each round's count and, per build, how many drags docked in all; the first drag from the
top is left out of the count. A loaded machine: beside 4 loops of `yes > /dev/null`.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(os.path.dirname(HERE), "tests", "e2e")


def drags_here(binary, drags, delay):
    """On the desktop this runs on: the drags; prints "docked K of N"."""
    sys.path.insert(0, E2E)
    from app_e2e import wait_for, window_info
    from window_life_e2e import Pointer
    from wm_notch import Notch, screen_size
    width, height = screen_size()
    with tempfile.TemporaryDirectory(prefix="pill-drag-probe-") as root:
        notch = Notch(binary, root)
        try:
            notch.wait_shown()
            notch.wait_pill()
            pointer = Pointer()
            at = [width // 2, height // 2 + 150]

            def glide(to, moves=None, seconds=None):
                pointer.glide(at, to, moves, seconds)
                at[:] = to

            def at_edge(dock):
                info = window_info(str(notch.xid))
                return info["x"] == 0 if dock == "left" else info["x"] + info["width"] == width

            current, docked = "top", 0
            for number, dock in enumerate(["right"] + ["left", "right"] * (drags // 2) + ["left"] * (drags % 2)):
                glide((width // 2, height // 2 + 150))
                time.sleep(1.5)  # the panel closes
                info = window_info(str(notch.xid))
                left, top, w, h = info["x"], info["y"], info["width"], info["height"]
                spot = {"top": (left + w // 2, top + 14), "left": (left + 20, top + h // 2),
                        "right": (left + w - 20, top + h // 2)}[current]
                glide({"top": (spot[0], spot[1] + 300), "left": (spot[0] + 300, spot[1]),
                       "right": (spot[0] - 300, spot[1])}[current])
                glide(spot)
                time.sleep(delay)
                pointer.button(True)
                glide((1 if dock == "left" else width - 2, height // 2), 40, 1.6)
                pointer.button(False)
                try:
                    wait_for(f"the notch at the {dock} edge", lambda: at_edge(dock), timeout=10)
                except Exception:
                    print(f"drag {number}: to the {dock} edge, not docked", flush=True)
                    continue
                current = dock
                docked += number > 0
            print(f"docked {docked} of {drags}", flush=True)
        finally:
            notch.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wm", default="openbox")
    parser.add_argument("--drags", type=int, default=8)
    parser.add_argument("--delay", type=float, default=0.3)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("binaries", nargs="+")
    args = parser.parse_args()
    if args.inside:
        drags_here(args.binaries[0], args.drags, args.delay)
        return 0
    totals = {binary: [0, 0] for binary in args.binaries}
    for round_ in range(args.rounds):
        for binary in args.binaries:
            run = subprocess.run([sys.executable, os.path.join(E2E, "wm_desktop.py"), args.wm, "none", "/usr/bin/python3",
                                  os.path.abspath(__file__), "--inside", "--drags", str(args.drags), "--delay",
                                  str(args.delay), binary], capture_output=True, text=True)
            said = [line for line in run.stdout.splitlines() if line.startswith("docked ")]
            if not said:
                print(f"round {round_ + 1}, {binary}: no count (exit {run.returncode}): {run.stderr[-500:]}", flush=True)
                continue
            docked = int(said[-1].split()[1])
            totals[binary][0] += docked
            totals[binary][1] += args.drags
            print(f"round {round_ + 1}, {binary}: {said[-1]}", flush=True)
    print(f"\n{'build':60} docked")
    for binary, (docked, made) in totals.items():
        print(f"{binary:60} {docked} of {made}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
