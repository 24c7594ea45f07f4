"""Whether the real program takes a press at once, and how long its page then takes to reach the
screen, by hand (not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/press_probe.py BINARY INVOKE [--rounds N] [--page LABEL]
       [--switch LABEL]

Two rounds of presses, N each (default 20), on a fresh data folder in the classic look:
- settings: from Home, a press on the title bar's Settings button and, as soon as the settings list
  is in the accessibility tree, on the row of --page (default Privacy), whose switch --switch
  (default "Enable usage analytics") must then show in the tree. It prints when each press reached
  the tree, and when the switch's knob then stood out from its track on screen (contrast 2), so a
  press the page missed (never in the tree) and a page the screen shows late are told apart.
- opening: the panel closed, the pointer rests on the pill and presses the Settings button as
  soon as the window takes the panel's size, after 0 to 300 ms more: each press must open the
  settings list while the panel is still growing and fading in.
The first settings round of a run is the page's first visit (its code is loaded then).
"""
import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
import shell_walk as sw  # noqa: E402
from app_e2e import wait_for  # noqa: E402

BOUND_S = 10.0


def contrast(a, b):
    def luminance(rgb):
        lin = [c / 255 / 12.92 if c / 255 <= 0.03928 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in rgb]
        return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def knob_stands_out(box):
    left, top, width, height = box
    pixel = lambda px: tuple(sw.grab((px, top + height // 2, 1, 1)).get_pixels()[:3])  # noqa: E731
    return contrast(pixel(left + width - height // 2), pixel(left + height // 2)) >= 2.0


def press(node):
    """A click on the node where the tree places it now; returns when it was made."""
    left, top, width, height = sw.extents(node)
    sw.pointer_to(left + width // 2, top + height // 2, repr(sw.name(node)))
    sw.x("xdotool", "click", "1")
    return time.monotonic()


def settings_round(walk, page, switch):
    walk.go_tool("Classic", "Home")
    pressed = press(walk.page.button("Settings", roles=("push button",)))
    row = wait_for("the settings list", lambda: walk.page.button(page, starts=True), timeout=BOUND_S, interval=0.01)
    listed = time.monotonic() - pressed
    pressed = press(row)
    node = None
    def in_tree():
        nonlocal node
        node = walk.page.node(lambda n: sw.role(n) == "toggle button" and sw.name(n) == switch)
        return node is not None
    if not sw.wait_quietly(in_tree, BOUND_S, interval=0.01):
        return f"list in the tree after {listed:.3f} s; the press on {page!r} never reached the tree"
    reached = time.monotonic() - pressed
    box = sw.extents(node)
    shown = sw.wait_quietly(lambda: knob_stands_out(box), BOUND_S, interval=0.01)
    lag = time.monotonic() - pressed - reached
    walk.where = f"Settings > {page}"
    return (f"list in the tree after {listed:.3f} s; {page} in the tree {reached:.3f} s after its press, "
            + (f"on screen {lag:.3f} s later" if shown else f"not on screen within {BOUND_S:.0f} s")), lag


def opening_round(walk, delay):
    if not walk.on_page("Home"):
        walk.go_tool("Classic", "Home")
    settings = sw.extents(walk.page.button("Settings", roles=("push button",)))
    target = (settings[0] + settings[2] // 2, settings[1] + settings[3] // 2)
    sw.x("xdotool", "key", "ctrl+space")  # unpinned, so Escape closes it
    sw.x("xdotool", "key", "Escape")
    sw.x("xdotool", "mousemove", "960", "900")
    sw.wait_quietly(lambda: walk.shape() not in (None, sw.PANEL_SIZE), BOUND_S)
    time.sleep(0.6)
    cx, top = walk.origin[0] + sw.PANEL_SIZE[0] // 2, walk.origin[1] + 14
    sw.x("xdotool", "mousemove", str(cx), str(top + 300))
    time.sleep(0.1)
    sw.x("xdotool", "mousemove", str(cx), str(top))
    sw.wait_quietly(lambda: walk.shape() == sw.PANEL_SIZE, BOUND_S, interval=0.005)
    opened = time.monotonic()
    time.sleep(delay)
    sw.x("xdotool", "mousemove", str(target[0]), str(target[1]))
    sw.x("xdotool", "click", "1")
    at = time.monotonic() - opened
    got = sw.wait_quietly(lambda: walk.on_page("Settings"), BOUND_S)
    sw.x("xdotool", "key", "ctrl+space")  # pinned again for the next round
    walk.wait_panel_drawn()
    walk.where = "Settings" if got else walk.where
    return at, got


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("invoke")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--page", default="Privacy")
    parser.add_argument("--switch", default="Enable usage analytics")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="press-probe-") as root:
        walk = sw.Walk(args.binary, args.invoke, os.path.join(root, "shots"), root)
        try:
            walk.start()
            lags = []
            for i in range(args.rounds):
                said = settings_round(walk, args.page, args.switch)
                text, lag = said if isinstance(said, tuple) else (said, None)
                lags.append(lag)
                print(f"settings {i}: {text}", flush=True)
            taken = []
            for i in range(args.rounds):
                at, got = opening_round(walk, (0.0, 0.05, 0.1, 0.2, 0.3)[i % 5])
                taken.append(got)
                print(f"opening {i}: pressed {at:.3f} s after the window took the panel's size: "
                      f"{'taken' if got else 'MISSED'}", flush=True)
        finally:
            walk.stop()
    shown = sorted(lag for lag in lags if lag is not None)
    print(f"settings: {len(shown)} of {len(lags)} presses reached the tree; screen after the tree: median "
          f"{shown[len(shown) // 2]:.3f} s, most {shown[-1]:.3f} s" if shown else "settings: no press reached the tree")
    print(f"opening: {sum(taken)} of {len(taken)} presses taken")


if __name__ == "__main__":
    main()
