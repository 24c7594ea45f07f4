"""How the open panel's hit area grows on the taskbar dock, read from the window's input shape as
fast as it can be read, by hand (not a test; run under scripts/with-desktop.sh).

usage: panel_opening_probe.py BINARY [OPENINGS [FREEZE_S]]

Docks the notch on the taskbar stand-in by a drag, then opens the panel OPENINGS times (5 by
default) by resting the pointer on the pill and closes it by moving away, printing each distinct hit
area with the time since the pointer came onto the pill (for 6 s), the tallest, and whether a
title point taken from the tallest lands on the title once the panel is at rest. With FREEZE_S,
the page's web process is stopped for that long as soon as the hit area first reaches the open
panel's size or more, as a loaded machine stalls it: it shows which hit a test that waits for a
still hit area would take.
"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import dock_drag_e2e as drag  # noqa: E402
from app_e2e import wait_for  # noqa: E402
from shell_walk import PANEL_SIZE, web_process  # noqa: E402

OPEN_HIT = (PANEL_SIZE[0] + drag.HIT_MARGIN[0], PANEL_SIZE[1] + drag.HIT_MARGIN[1])


def size(hit):
    return (hit[2] - hit[0], hit[3] - hit[1]) if hit else None


def main():
    binary = sys.argv[1]
    openings = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    freeze = float(sys.argv[3]) if len(sys.argv) > 3 else 0.0
    with tempfile.TemporaryDirectory(prefix="quorvel-probe-") as root:
        run = drag.Run(binary, 1, None, False, root)
        try:
            run.start()
            run.drag(0, {"source": "title", "dock": "taskbar", "ending": "at the edge", "select_all": False,
                         "double_click": False})
            check_docked = run.desktop.edge_of(run.notch.info())
            print(f"docked on {check_docked}; the open panel's hit area is {OPEN_HIT}", flush=True)
            for opening in range(openings):
                run.move_to(run.away(), 40)
                wait_for("the pill", lambda: drag.is_pill_on("taskbar")(run.notch.hit() or (0, 0, 0, 0)))
                run.move_to(drag.pill_spot("taskbar", run.notch.info()), 30)
                started, seen, frozen = time.monotonic(), [], False
                while time.monotonic() - started < 6:
                    hit = run.notch.hit()
                    if not seen or seen[-1][1] != hit:
                        seen.append((time.monotonic() - started, hit))
                    s = size(hit)
                    if freeze and not frozen and s and s[0] >= OPEN_HIT[0] and s[1] >= OPEN_HIT[1]:
                        web = web_process(run.notch.process.pid)
                        os.kill(web, signal.SIGSTOP)
                        still = run.notch.hit()
                        time.sleep(freeze)
                        print(f"  web process stopped {freeze} s at hit {still} (size {size(still)})", flush=True)
                        os.kill(web, signal.SIGCONT)
                        frozen = True
                tallest = max((h for _, h in seen if h), key=lambda h: size(h)[1])
                # Where a title point taken from the tallest hit area lands once the panel is at rest.
                title = drag.title_point(drag.notch_of_hit(tallest, "taskbar"), "taskbar")
                print(f"opening {opening + 1}: tallest hit {size(tallest)[1]} px, final {size(seen[-1][1])}, title point "
                      f"{title} from the tallest {'on' if drag.title_drawn(title) else 'off'} the title; "
                      + ", ".join(f"{t:.2f}s {size(h)} top {h[1] if h else None}" for t, h in seen), flush=True)
        finally:
            run.stop()


if __name__ == "__main__":
    sys.exit(main())
