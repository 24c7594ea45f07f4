"""What the screen shows of the notch's window under a window manager and a compositor: the notch and
nothing else. Starts its own desktop (wm_desktop.py: Xvfb, the window manager WM, the compositor
COMPOSITOR or "none", a patterned desktop).

usage: window_shape_e2e.py CASE WM COMPOSITOR BINARY SHOTS_DIR

first-map   The program is started LAUNCHES times. From each launch until the pill has been on the
            screen for two seconds the screen around the window's place is read again and again, as
            fast as it can be read: no read may show anything outside the closed notch's outline (no
            block of the window before the page has drawn, no shadow of its whole rectangle), nor a
            black block inside it (the pill's outline shown before the page has painted it).
first-opening
            The program is started LAUNCHES times; once the pill is drawn the pointer comes onto it and
            rests there. From then until the open panel has shown its title bar for two seconds the
            window's place is read again and again, as fast as it can be read: no read may show a
            black block (pure black: the page never paints it; the classic panel is near black) where
            the window's cut has grown ahead of the page's frame.
compositor  With a compositor that blurs, shadows or dims what lies under a window: the screen
            outside the notch's outline is the desktop at rest, after each of OPENINGS openings by
            the pointer (each open panel showing its title bar), after the notch was minimised and
            came back, and on another workspace and back.

On a failure the screen as it was goes to SHOTS_DIR as failed-window-shape-CASE-WM-COMPOSITOR.png.
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import wm_desktop  # noqa: E402

CASES = ("first-map", "first-opening", "compositor")
LAUNCHES = 3
OPENINGS = 3
# How long the screen is watched once the pill is drawn: the window's first frames, a compositor's
# first look at it and the page's entrance are over by then.
AFTER_PILL_S = 2.0
# The idle pill: at least 264 px wide, growing with its content up to 340.
PILL_WIDTHS = (264, 340)
PILL_HEIGHT = 40


# Rows with a black block's run (shell_walk.black_rows) that make a block (a panel left black shows
# hundreds of them).
BLACK_ROWS = 10


# Everything below runs on the desktop.

def case_first_map(binary, root, keep):
    import wm_notch as wn
    from app_e2e import Failure, wait_for
    from shell_walk import black_rows

    width, height = wn.screen_size()
    # The top dock's pill, centred, at any width it may take; where its soft edges may blend.
    boxes = [((width - w) // 2, 0, w, PILL_HEIGHT) for w in PILL_WIDTHS]
    allowed = {}
    for box in boxes:
        rows = wn.outline_rows(box, wn.CLOSED_RADIUS, wn.SHOULDER, width, height)
        for y, mask in wn.grown(rows, wn.EDGE_PX, height).items():
            allowed[y] = allowed.get(y, 0) | mask

    def near(px, py):
        return any(wn.near_outline(box, wn.CLOSED_RADIUS, wn.SHOULDER, px, py) for box in boxes)
    # The window's place (the top centre) and the room beside it where a shadow would fall.
    left = max(0, (width - wn.WINDOW_SIZE[0]) // 2 - wn.SHADOW_REACH)
    region = (left, 0, min(width - left, wn.WINDOW_SIZE[0] + 2 * wn.SHADOW_REACH),
              wn.WINDOW_SIZE[1] + wn.SHADOW_REACH)

    for launch in range(1, LAUNCHES + 1):
        desktop = wn.settled(wn.screen_region())
        notch = wn.Notch(binary, os.path.join(root, str(launch)))
        try:
            started = time.monotonic()
            pill_at, reads, worst, blackest = None, 0, None, None
            outside_reads, evidence = [], None
            while time.monotonic() - started < wn.START_BOUND_S:
                shot = wn.Shot(region)
                found = wn.outside_outline(desktop, shot, allowed, near=near)
                reads += 1
                if found:
                    outside_reads.append(time.monotonic() - started)
                    evidence = evidence or what_shows(notch, found)
                if found and (not worst or found[0] > worst[1][0]):
                    worst = (time.monotonic() - started, found, shot)
                rows = black_rows(shot.pixbuf)
                if len(rows) >= BLACK_ROWS and (not blackest or len(rows) > len(blackest[1])):
                    blackest = (time.monotonic() - started, rows, shot)
                if pill_at is None and notch.shown() and notch.pill_drawn():
                    pill_at = time.monotonic()
                if pill_at and time.monotonic() - pill_at > AFTER_PILL_S:
                    break
            if pill_at is None:
                raise Failure(f"launch {launch}: no pill within {wn.START_BOUND_S} s")
            if worst:
                at, (count, box, (px, py, seen, was)), shot = worst
                keep(shot)
                raise Failure(f"launch {launch}: {'at least ' if count > 2000 else ''}{count} pixels outside the "
                              f"pill's outline differ from the desktop {at:.2f} s after the launch, within {box} (at "
                              f"{px},{py} {seen} instead of {was}); {reads} reads, {len(outside_reads)} of them from "
                              f"{outside_reads[0]:.2f} s to {outside_reads[-1]:.2f} s with pixels outside; the pill "
                              f"seen at {pill_at - started:.2f} s; at the first of them: {evidence}")
            if blackest:
                at, rows, shot = blackest
                keep(shot)
                raise Failure(f"launch {launch}: a black block in {len(rows)} rows (rows {rows[0]} to {rows[-1]} of "
                              f"the read) {at:.2f} s after the launch; {reads} reads")
            print(f"launch {launch}: clean in {reads} reads", flush=True)
        finally:
            notch.stop()
        # The next launch starts from the bare desktop again.
        wait_for("the desktop without the notch", lambda: not wn.outside_outline(desktop, wn.Shot(region), {}),
                 timeout=wn.START_BOUND_S, interval=0.2)


def what_shows(notch, found):
    """What the X server holds when a read shows pixels outside the pill's outline, read at once: what
    the window itself holds at the first such pixel (its alpha: the page drew there, or not), the
    window's and its parent's (a window manager's frame) cuts, what the parent tells compositors,
    and the other windows mapped on the screen."""
    import wm_notch as wn
    from app_e2e import window_info, x
    from closed_notch_e2e import Xlib
    facts = []
    try:
        _, _, (px, py, _, _) = found
        if notch.xid is None:
            return "the window not mapped yet"
        ox, oy = notch.origin()
        wx, wy = px - ox, py - oy
        if 0 <= wx < wn.WINDOW_SIZE[0] and 0 <= wy < wn.WINDOW_SIZE[1]:
            alpha = Xlib().window_alpha(notch.xid, wn.WINDOW_SIZE[0], wy + 1)[wy][wx]
            facts.append(f"the window's own alpha there {alpha}")
        else:
            facts.append("that pixel is outside the window")
        shapes = notch.shapes
        chain = x("xwininfo", "-id", str(notch.xid), "-tree")
        parent_line = next((line for line in chain.splitlines() if line.strip().startswith("Parent window id:")), "")
        parent = parent_line.split()[3] if len(parent_line.split()) > 3 else None
        facts.append(f"the window's cut {shapes.drawn_size(notch.xid)}")
        if parent and "(the root window)" not in parent_line:
            facts.append(f"its parent {parent}'s cut {shapes.drawn_size(int(parent, 0))}, "
                         + " ".join(x("xprop", "-id", parent, "_NET_WM_WINDOW_OPACITY", "_COMPTON_SHADOW").split()))
        mapped = [line.strip() for line in x("xwininfo", "-root", "-children").splitlines()
                  if line.strip().startswith("0x") and window_info(line.split()[0])["mapped"]]
        facts.append("mapped on the root: " + "; ".join(mapped))
    except Exception as error:  # the facts are for the message only
        facts.append(f"({type(error).__name__}: {error})")
    return ", ".join(facts)


def case_first_opening(binary, root, keep):
    import threading
    import wm_notch as wn
    from app_e2e import Failure
    from shell_walk import black_rows

    for launch in range(1, LAUNCHES + 1):
        notch = wn.Notch(binary, os.path.join(root, str(launch)))
        try:
            notch.wait_shown()
            notch.wait_pill()
            ox, oy = notch.origin()
            region = (ox, oy, wn.WINDOW_SIZE[0], wn.WINDOW_SIZE[1])
            cx = ox + wn.WINDOW_SIZE[0] // 2
            # The pointer moves on its own thread, so the screen is read while the panel opens.
            mover = threading.Thread(target=notch.glide, args=(cx, oy + 400, cx, oy + 14), daemon=True)
            started = glided = time.monotonic()
            mover.start()
            titled_at, reads, worst = None, 0, None
            while time.monotonic() - started < wn.START_BOUND_S:
                shot = wn.Shot(region)
                reads += 1
                rows = black_rows(shot.pixbuf)
                if len(rows) >= BLACK_ROWS and (not worst or len(rows) > len(worst[1])):
                    worst = (time.monotonic() - started, rows, shot)
                if titled_at is None and not mover.is_alive():
                    if light_pixels(wn.Shot((ox, oy + 10, wn.WINDOW_SIZE[0], 30))) >= 100:
                        titled_at = time.monotonic()
                    elif not notch.is_open() and time.monotonic() - glided > 5:
                        # Not opened by that move (a busy page missed it): the pointer comes again.
                        wn.x("xdotool", "mousemove", str(cx), str(oy + 500))
                        mover = threading.Thread(target=notch.glide, args=(cx, oy + 400, cx, oy + 14), daemon=True)
                        mover.start()
                elif mover.is_alive():
                    glided = time.monotonic()
                if titled_at and time.monotonic() - titled_at > AFTER_PILL_S:
                    break
            if titled_at is None:
                raise Failure(f"launch {launch}: the open panel never showed its title bar")
            if worst:
                at, rows, shot = worst
                keep(shot)
                raise Failure(f"launch {launch}: a black block in {len(rows)} rows (window rows {rows[0]} to "
                              f"{rows[-1]}) {at:.2f} s after the pointer came to the pill; {reads} reads")
            print(f"launch {launch}: the first opening clean in {reads} reads", flush=True)
        finally:
            notch.stop()


def light_pixels(shot):
    """Near-white pixels: the page's text and icons on the dark notch."""
    n = shot.channels
    return sum(1 for y in range(shot.height) for i in range(0, shot.width * n, n) if sum(shot.row(y)[i:i + 3]) > 540)


def case_compositor(binary, root, keep):
    import wm_notch as wn
    from app_e2e import Failure, check, wait_for

    desktop = wn.settled(wn.screen_region())
    notch = wn.Notch(binary, root)
    try:
        notch.wait_shown()
        notch.wait_pill()
        notch.only_the_notch(desktop, "at rest")
        for opening in range(1, OPENINGS + 1):
            notch.open()
            ox, oy = notch.origin()
            # The open panel is shown, not hidden by a cut that has not followed it.
            wait_for(f"opening {opening}: the open panel's title bar with its name and buttons",
                     lambda: light_pixels(wn.Shot((ox, oy + 10, wn.WINDOW_SIZE[0], 30))) >= 100,
                     timeout=wn.START_BOUND_S, interval=0.2)
            notch.leave()
            notch.wait_pill()
            notch.only_the_notch(desktop, f"after closing {opening}")

        subprocess.run(["xdotool", "windowminimize", str(notch.xid)], capture_output=True)
        # The dock watcher shows a minimised notch again.
        wait_for("the notch back after it was minimised", lambda: notch.shown() and notch.pill_drawn(),
                 timeout=wn.START_BOUND_S, interval=0.2)
        notch.only_the_notch(desktop, "after it was minimised and came back")

        wn.switch_desktop(1)
        notch.wait_pill()
        notch.only_the_notch(desktop, "on workspace 2")
        wn.switch_desktop(0)
        notch.wait_pill()
        notch.only_the_notch(desktop, "back on workspace 1")
        check(notch.app.alive(), "the program ended")
    except Failure as failure:
        keep(wn.Shot(wn.screen_region()))
        if not notch.app.alive():
            raise Failure(f"{failure}; the program ended: {notch.app.process.stderr.read()[-2000:]}")
        raise
    finally:
        notch.stop()


def run_here(argv):
    from app_e2e import Failure
    case, wm, compositor, binary, shots = argv
    label = f"window-shape-{case}-{wm}-{compositor}"

    def keep(shot):
        shot.save(os.path.join(shots, f"failed-{label}.png"))

    run = {"first-map": case_first_map, "first-opening": case_first_opening, "compositor": case_compositor}[case]
    with tempfile.TemporaryDirectory(prefix="quorvel-shape-") as root:
        try:
            run(binary, root, keep)
        except Failure as failure:
            print(f"FAIL {label}: {failure}", file=sys.stderr)
            return 1
    print(f"ok {label}")
    return 0


def main():
    return wm_desktop.run_case(sys.argv[1:], __file__, CASES, run_here, __doc__)


if __name__ == "__main__":
    sys.exit(main())
