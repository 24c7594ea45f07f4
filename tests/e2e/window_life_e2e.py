"""The notch window's life on a real desktop (run under scripts/with-desktop.sh, openbox, no compositor).

usage: window_life_e2e.py CASE BINARY
  workspaces   the notch is drawn on another workspace, and stays there on "Settings" and a second launch
  minimised    a notch the window manager minimised comes back: by itself, on "Settings", on a second launch
  tooltip      the tray item's ToolTip names the program
  warp         a pointer warped onto the pill (no device motion is sent) opens the panel as soon as one
               moved there by a pointing device; prints both
  page         the page's web process killed: a drawn pill and panel again with the settings kept; while
               it keeps dying (three ends within a minute) the reload backs off and the window takes the
               pointer over the pill alone
  reload_hover the page's web process killed while the pointer rests on the open panel over the pill: the
               panel opens again on screen under the pointer, which never moves
  starved      the page's rendering threads (all of its web process's threads but the main one) starved of the
               processor while the notch slides in at start-up, and again while the panel opens, as a busy
               machine starves them: the pill is then drawn whole, and so is the open panel each time (root
               only, to give the threads their scheduling back; skipped otherwise)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import (App, Failure, Tray, check, notch_window, pixel_luma, private_env, wait_for,  # noqa: E402
                     wait_until_shown, window_info, x)

SCREEN_W = 1920


def pill_drawn(env):
    """A dark pill at the top centre of the screen (what the user sees, not the window's state)."""
    shot = os.path.join(env["APPDATA"], "shot.png")
    x("import", "-window", "root", shot)
    return pixel_luma(shot, SCREEN_W // 2, 8) < 40


def wm_state(window):
    return "Iconic" if "Iconic" in x("xprop", "-id", window, "WM_STATE") else "Normal"


def second_launch(binary, env):
    done = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, f"second launch ended with {done.returncode}: {done.stderr}")


def case_workspaces(binary, env):
    app = App(binary, env)
    try:
        wait_until_shown(app)
        wait_for("the pill on the first workspace", lambda: pill_drawn(env))
        tray = Tray(app.process.pid)
        for desktop, show in ((1, None), (2, lambda: tray.click("Settings")), (3, lambda: second_launch(binary, env))):
            subprocess.run(["wmctrl", "-s", str(desktop)], check=True)
            wait_for(f"workspace {desktop}", lambda: f"= {desktop}" in x("xprop", "-root", "_NET_CURRENT_DESKTOP"))
            if show:
                show()
            try:
                wait_for(f"the notch on workspace {desktop}", lambda: pill_drawn(env), timeout=20)
            except Failure:
                window = notch_window(app.process.pid)
                raise Failure(f"no notch on workspace {desktop}: {window_info(window) if window else 'no window'}, "
                              + x("xprop", "-id", window or "0", "_NET_WM_DESKTOP").strip())
        check(app.alive(), "the program ended")
    finally:
        app.stop()


def case_minimised(binary, env):
    app = App(binary, env)
    try:
        window = wait_until_shown(app)
        wait_for("the pill", lambda: pill_drawn(env))
        tray = Tray(app.process.pid)
        for how, show in (("by itself", None), ("on Settings", lambda: tray.click("Settings")),
                          ("on a second launch", lambda: second_launch(binary, env))):
            subprocess.run(["xdotool", "windowminimize", window], check=True)
            if show:
                show()
            try:
                wait_for(f"the notch to come back {how}",
                         lambda: wm_state(window) == "Normal" and window_info(window)["mapped"] and pill_drawn(env),
                         timeout=20)
            except Failure:
                raise Failure(f"the minimised notch did not come back {how}: {wm_state(window)}, "
                              f"{window_info(window)}")
        check(app.alive(), "the program ended")
    finally:
        app.stop()


def case_tooltip(binary, env):
    app = App(binary, env)
    try:
        wait_until_shown(app)
        tray = Tray(app.process.pid)
        item = "/org/ayatana/NotificationItem/quorvel"

        def read(method, args, reply):
            return tray._call(tray.owner, item, "org.freedesktop.DBus.Properties", method, args, reply).unpack()[0]

        try:
            tip = read("Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "ToolTip")), "(v)")
        except GLib.Error as error:
            raise Failure(f"the tray item has no ToolTip: {error.message}")
        check(tip[2] == "Quorvel", f"ToolTip {tip}")
        everything = read("GetAll", GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
        check(everything.get("ToolTip", ("", [], "", ""))[2] == "Quorvel", f"GetAll without the ToolTip: {everything}")
        check(everything.get("Title") == "Quorvel", f"the item's other properties are gone: {everything}")
    finally:
        app.stop()


class Pointer:
    """Moves the pointer two ways: warped (XWarpPointer, as remote-desktop and accessibility tools and
    `xdotool mousemove` move it; the X server reports no device motion for it) and as a pointing
    device moves it (XTest motion); clicks as its button does (XTest), at once (no program started
    for it, as xdotool is, which on a busy machine takes a good part of a second)."""

    def __init__(self):
        import ctypes
        self.x11, self.xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the display to move the pointer")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def warp(self, px, py):
        self.x11.XWarpPointer(self.display, 0, self.root, 0, 0, 0, 0, px, py)
        self.x11.XSync(self.display, 0)

    def device(self, px, py):
        self.xtst.XTestFakeMotionEvent(self.display, -1, px, py, 0)
        self.x11.XSync(self.display, 0)

    def click(self, button=1):
        for down in (1, 0):
            self.xtst.XTestFakeButtonEvent(self.display, button, down, 0)
        self.x11.XSync(self.display, 0)


WARP_ROUNDS = 20
# A host that notices a warp only at its periodic step (every ~480 ms) opens the panel 0-480 ms later
# than for a device's move in the same round: more than WARP_LATE_MS later in about nine rounds of
# ten. A host that notices both at once sees them alike: whatever the machine's load does to either,
# a warp is that much later in at most half of the rounds, on average. So more than WARP_LATE_ROUNDS
# of WARP_ROUNDS rounds that late fail; a host that sees both alike does that less than once in 150
# runs (the binomial tail), at any load.
WARP_LATE_MS = 50
WARP_LATE_ROUNDS = 15


def case_warp(binary, env):
    """The pointer jumps onto the pill, warped or moved as by a pointing device, in turn, each after
    the panel has closed and the host has rested at a different phase of its tick; each time until
    the panel starts to open (what the window draws grows past the pill). Compared round by round, a
    warp must be seen as soon as a device's move: the page's own time, which dominates on a loaded
    machine, is the same for both, so a warp may be the later one only as often as chance has it."""
    from shell_walk import Shapes
    shapes, pointer = Shapes(), Pointer()
    app = App(binary, env)
    try:
        window = wait_until_shown(app)
        wait_for("the pill", lambda: pill_drawn(env))
        info = window_info(window)
        wid = int(window, 0)
        px, py = info["x"] + info["width"] // 2, info["y"] + 10

        # What the window draws (cut to it: no compositor), which follows each size the page reports.
        def drawn_height():
            size = shapes.drawn_size(wid)
            return size[1] if size else 0

        # Opened once first: a page that is still setting up hears of no hover that began before it
        # listened (it learns hover from its changes only), so the pointer comes again until it does.
        deadline = time.monotonic() + 90
        while True:
            pointer.device(200, 900)
            time.sleep(0.3)
            pointer.device(px, py)
            try:
                wait_for("the panel to open", lambda: drawn_height() >= 100, timeout=5)
                break
            except Failure:
                check(time.monotonic() < deadline, "the panel never opened under the pointer")
        took = {"warp": [], "device": []}
        for i in range(WARP_ROUNDS):
            for kind in (("warp", "device") if i % 2 == 0 else ("device", "warp")):
                pointer.device(200, 900)
                wait_for("the panel to close", lambda: drawn_height() < 100, timeout=20)
                time.sleep(1.0 + 0.041 * i)  # the host at rest, at a different phase of its tick each time
                moved = time.monotonic()
                getattr(pointer, kind)(px, py)
                try:
                    wait_for("the panel to open", lambda: drawn_height() >= 100, timeout=20, interval=0.002)
                except Failure:
                    where = x("xdotool", "getmouselocation").strip()
                    raise Failure(f"round {i}: the panel did not open under a pointer moved onto the pill ({kind}): "
                                  f"drawn {shapes.drawn_size(wid)}, input {shapes.rects(wid, Shapes.INPUT)}, "
                                  f"pointer {where}")
                took[kind].append((time.monotonic() - moved) * 1000)
        for kind, ms in took.items():
            print(f"{kind}: panel opening after (ms, sorted): " + ", ".join(f"{v:.0f}" for v in sorted(ms)), flush=True)
        # Each round's two moves met the machine's load of that moment: compare them pairwise.
        later = sorted(w - d for w, d in zip(took["warp"], took["device"]))
        late = sum(v > WARP_LATE_MS for v in later)
        print(f"warp later than a device's move in the same round (ms, sorted): "
              + ", ".join(f"{v:.0f}" for v in later) + f"; {late} of {len(later)} more than {WARP_LATE_MS} ms",
              flush=True)
        check(late <= WARP_LATE_ROUNDS, f"a warped pointer is seen more than {WARP_LATE_MS} ms after a moved one in "
                                        f"{late} of {len(later)} rounds (at most {WARP_LATE_ROUNDS})")
        check(app.alive(), "the program ended")
    finally:
        app.stop()


def case_page(binary, env):
    """Kills the page's web process while the panel is closed, in the deck look chosen from the settings."""
    import shell_walk
    from shell_walk import MIN_PAINTED, PANEL_SIZE, Walk, click_named, grab, measure, web_process
    root = os.path.dirname(env["APPDATA"])
    walk = Walk(binary, None, os.path.join(root, "shots"), root)
    try:
        walk.start()
        walk.go_settings_page("Appearance")
        click_named(walk.page, "Deck", roles=("toggle button",), pane=walk.pane())
        deck = lambda: walk.page.node(lambda n: shell_walk.role(n) == "page tab" and shell_walk.name(n) == "Start")  # noqa: E731
        wait_for("the deck look", deck, timeout=20)
        x("xdotool", "key", "Escape")
        x("xdotool", "mousemove", "200", "900")
        wait_for("the panel to close", lambda: walk.shape() not in (None, PANEL_SIZE), timeout=20)
        wid = int(walk.window, 0)
        left, top = walk.origin
        pill = (left + PANEL_SIZE[0] // 2 - 100, top, 200, 30)

        def kill_page():
            pid = wait_for("the page's web process", lambda: web_process(walk.app.process.pid), timeout=90)
            os.kill(pid, signal.SIGKILL)
            return pid, time.monotonic()

        def page_back(old, what, timeout=90):
            def back():
                pid = web_process(walk.app.process.pid)
                return pid if pid and pid != old and walk.page.document() is not None and \
                    measure(grab(pill))[0] > 0.01 else None
            return wait_for(what, back, timeout=timeout, interval=0.02)

        old, killed = kill_page()
        page_back(old, "a drawn pill after the web process was killed")
        print(f"web process end to a drawn pill: {(time.monotonic() - killed) * 1000:.0f} ms", flush=True)
        walk.open_panel()
        # The window takes the panel's size before the new page's first composited frame is shown.
        drawn = lambda: measure(grab(walk.panel_region()))[0]  # noqa: E731
        wait_for("the panel drawn on the new page", lambda: drawn() > MIN_PAINTED, timeout=20, interval=0.1)
        painted = drawn()
        check(painted > MIN_PAINTED, f"the panel opened on the new page is not drawn ({painted * 100:.3f} % painted)")
        check(wait_for("the deck look after the reload", deck, timeout=20), "the settings were lost")
        x("xdotool", "key", "Escape")
        x("xdotool", "mousemove", "200", "900")
        wait_for("the panel to close", lambda: walk.shape() not in (None, PANEL_SIZE), timeout=20)

        # The page keeps ending, each time as soon as its new web process has loaded it (not yet drawn
        # it): the third end within a minute waits before the page is loaded again. A busy machine
        # brings the page back slowly, so ends go on until three fall well within a minute (the program
        # notices each a little after the kill, and says which end it waits after). Meanwhile the
        # window takes the pointer over the pill alone, never over the rest of the desktop.
        def loaded(old):
            pid = web_process(walk.app.process.pid)
            return pid if pid and pid != old and walk.page.document() is not None else None
        ends = [killed]
        while sum(killed - end < 50 for end in ends) < 3:
            check(len(ends) < 8, f"the page's web process did not end three times within a minute: {ends}")
            if len(ends) > 1:
                wait_for(f"the page loaded again after end {len(ends)}", lambda: loaded(old), timeout=90, interval=0.02)
            old, killed = kill_page()
            ends.append(killed)
        time.sleep(0.5)
        check(web_process(walk.app.process.pid) is None, "the page was loaded again at once after a third end within a minute")
        x("xdotool", "mousemove", str(left + PANEL_SIZE[0] // 2), str(top + 10))
        time.sleep(0.3)
        inputs = shell_walk.SHAPES.rects(wid, 2)
        check(inputs and all(r[2] <= 320 and r[3] <= 70 for r in inputs), f"input beyond the pill: {inputs}")
        check(not shell_walk.SHAPES.takes_input_at(wid, PANEL_SIZE[0] // 2, 300), "the window blocks the desktop")
        page_back(old, "the page after the back-off")
        waited = time.monotonic() - killed
        check(waited >= 1.5, f"no back-off: the page came back after {waited:.1f} s")
        print(f"third end within a minute (of {len(ends)}): the page came back after {waited:.1f} s", flush=True)
        x("xdotool", "mousemove", "200", "900")
    finally:
        process = walk.app.process if walk.app else None
        if process and process.poll() is None:
            process.kill()
        err = process.communicate()[1] if process else ""
    lines = [line for line in (err or "").splitlines() if "web process" in line]
    check(len(lines) == len(ends), f"expected one line per end ({len(ends)}) on the standard error, got: {lines}")
    check("loading the page again in " in lines[-1], f"the last end was not told to wait: {lines}")


def case_reload_hover(binary, env):
    """The reloaded page hears that the pointer is on the notch, without the pointer moving."""
    from shell_walk import PANEL_SIZE, Shapes, web_process
    shapes, pointer = Shapes(), Pointer()
    app = App(binary, env)
    try:
        window = wait_until_shown(app)
        wait_for("the pill", lambda: pill_drawn(env))
        info = window_info(window)
        wid = int(window, 0)
        px, py = info["x"] + info["width"] // 2, info["y"] + 14  # on the pill, and on the open panel's title bar

        def panel_on_screen():
            """The panel is open (the window is cut to it) and drawn: its title bar's row holds light
            glyphs and icons."""
            if shapes.drawn_size(wid) != PANEL_SIZE:
                return False
            shot = os.path.join(env["APPDATA"], "title.png")
            x("import", "-window", "root", "-crop", f"{PANEL_SIZE[0]}x30+{info['x']}+{info['y'] + 10}", shot)
            out = x("convert", shot, "-colorspace", "Gray", "-threshold", "70%", "-format", "%[fx:mean]", "info:")
            return float(out.strip() or 0) > 0.005

        # The pointer comes onto the pill from below, as a hand moves it, until the page opens.
        deadline = time.monotonic() + 90
        while True:
            for step in range(10, -1, -1):
                pointer.device(px, py + step * 40)
                time.sleep(0.02)
            try:
                wait_for("the panel to open under the pointer", panel_on_screen, timeout=5, interval=0.1)
                break
            except Failure:
                check(time.monotonic() < deadline, "the panel never opened under the pointer")
                pointer.device(200, 900)
                time.sleep(0.3)
        where = x("xdotool", "getmouselocation").strip()

        old = wait_for("the page's web process", lambda: web_process(app.process.pid), timeout=30)
        os.kill(old, signal.SIGKILL)
        wait_for("the page to be loaded again", lambda: (web_process(app.process.pid) or old) != old, timeout=90)
        wait_for("the pill of the new page", lambda: shapes.drawn_size(wid) not in (None, PANEL_SIZE), timeout=90)
        try:
            wait_for("the panel to open again under the resting pointer", panel_on_screen, timeout=30, interval=0.1)
        except Failure:
            raise Failure(f"the reloaded page left the panel closed under the pointer at {where}: drawn "
                          f"{shapes.drawn_size(wid)}, input {shapes.rects(wid, Shapes.INPUT)}")
        check(x("xdotool", "getmouselocation").strip() == where, "the pointer moved")
        check(app.alive(), "the program ended")
    finally:
        app.stop()


class Skip(Exception):
    pass


STARVE_S = 3.0
# The machine stays busy a while after the threads get the processor back, as it does when other
# work goes on: the page then catches up with the slide it missed.
BUSY_AFTER_S = 2.0
# One start-up in two or three loses the notch's pixels this way without the notch's own layer; four
# starts make a miss unlikely.
STARVED_LAUNCHES = 4
# A page whose frame never reached the screen shows pure black there (its transparent pixels, uncut
# by a compositor); the classic panel itself is near black, never pure black.
BLACK_SHARE_BOUND = 0.01


class Starved:
    """The web process's threads but its main one, for as long as the block runs: on one processor,
    at idle priority, beside a loop that keeps that processor busy; threads that start meanwhile (the
    compositor starts with the first frame) join them. The page's script runs on, while its painting
    and compositing wait, as on a machine busy with other work."""

    def __init__(self, web_pid, busy_after=0.0):
        self.web_pid, self.busy_after = web_pid, busy_after

    def _starve_new(self):
        try:
            tids = [int(t) for t in os.listdir(f"/proc/{self.web_pid}/task")]
        except OSError:
            return
        for tid in tids:
            if tid == self.web_pid or tid in self.threads:
                continue
            try:
                cpus = os.sched_getaffinity(tid)
                os.sched_setaffinity(tid, {self.cpu})
                os.sched_setscheduler(tid, os.SCHED_IDLE, os.sched_param(0))
                self.threads[tid] = cpus
            except OSError:  # a thread that has just ended
                pass

    def __enter__(self):
        import threading
        self.cpu = max(os.sched_getaffinity(0))
        self.busy = subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                     preexec_fn=lambda: os.sched_setaffinity(0, {self.cpu}))
        # The rest of the machine is busy too, and stays so a while after.
        self.others = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() or 2)]
        self.threads = {}
        self.done = threading.Event()
        self._starve_new()

        def watch():
            while not self.done.wait(0.02):
                self._starve_new()
        self.watcher = threading.Thread(target=watch, daemon=True)
        self.watcher.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        self.watcher.join()
        self.busy.kill()
        self.busy.wait()
        for tid, cpus in self.threads.items():
            try:
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
                os.sched_setaffinity(tid, cpus)
            except OSError:
                pass
        time.sleep(self.busy_after)
        for loop in self.others:
            loop.kill()
            loop.wait()


def black_share(region):
    """(share of the region's pixels, every other one, that are pure black; their bounding box on the
    screen)."""
    from closed_notch_e2e import Shot
    shot = Shot(region)
    total = black = 0
    box = None
    for y in range(0, shot.height, 2):
        row = shot.row(y)
        for i in range(0, len(row), 2 * shot.channels):
            total += 1
            if row[i:i + 3] == b"\0\0\0":
                black += 1
                px, py = shot.left + i // shot.channels, shot.top + y
                box = (min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)) if box else (px, py, px, py)
    return (black / total if total else 0.0), box


def case_starved(binary, root):
    """The notch is drawn whole after its rendering threads were starved as it slid in, in each of
    STARVED_LAUNCHES start-ups; in the first, the panel opened afterwards and a panel opened while they
    were starved are drawn whole too."""
    if os.geteuid() != 0:
        raise Skip("root only: an idle thread cannot be given its scheduling back otherwise")
    from closed_notch_e2e import BODY, Notch, Shot, light_pixels, notch_box
    from shell_walk import PANEL_SIZE, Shapes, web_process
    shapes = Shapes()

    def pill_whole(notch, launch):
        def whole():
            bx, by, bw, bh = notch_box(notch)
            shot = Shot((bx, by, bw, bh))
            return all(shot.pixel(px, by + bh // 2) == BODY for px in (bx + 8, bx + bw - 9))
        try:
            wait_for("the pill drawn whole", whole, timeout=60, interval=0.2)
        except Failure:
            bx, by, bw, bh = notch_box(notch)
            seen = Shot((bx + 8, by + bh // 2, 1, 1)).pixel(bx + 8, by + bh // 2)
            raise Failure(f"start-up {launch}: after its rendering threads were starved as it slid in, the pill "
                          f"{(bx, by, bw, bh)} is not drawn within 60 s: at {bx + 8},{by + bh // 2} {seen}, not {BODY}")

    def panel_whole(notch, what):
        ox, oy = notch.origin()
        # The pointer keeps the panel open from its title, where no button shows a tooltip over it.
        x("xdotool", "mousemove", str(ox + 40), str(oy + 24))
        body = (ox, oy, PANEL_SIZE[0], PANEL_SIZE[1] - 30)  # without the rounded lower corners

        def whole():
            return black_share(body)[0] < BLACK_SHARE_BOUND and light_pixels(Shot((ox, oy + 10, PANEL_SIZE[0], 30))) >= 100
        try:
            wait_for(what, whole, timeout=60, interval=0.3)
        except Failure:
            share, box = black_share(body)
            raise Failure(f"{what}: after 60 s {share * 100:.1f} % of the open panel is pure black, within {box}")

    for launch in range(1, STARVED_LAUNCHES + 1):
        app = App(binary, private_env(os.path.join(root, f"launch-{launch}")))
        try:
            notch = Notch(app, wait_until_shown(app))
            web = wait_for("the page's web process", lambda: web_process(app.process.pid), timeout=90, interval=0.01)

            def drawn_height():
                size = shapes.drawn_size(notch.xid)
                return size[1] if size else 0
            # The page has come up and reported its pill: the window is cut to it, and the notch slides in.
            wait_for("the page to report its pill", lambda: 0 < drawn_height() < 100, timeout=90, interval=0.005)
            with Starved(web, busy_after=BUSY_AFTER_S):
                time.sleep(STARVE_S)
            pill_whole(notch, launch)
            if launch == 1:
                notch.open(lambda: shapes.drawn_size(notch.xid) == PANEL_SIZE)
                panel_whole(notch, "the panel opened after the starved start-up drawn whole")
                notch.leave()
                wait_for("the panel to close", lambda: 0 < drawn_height() < 100)
                ox, oy = notch.origin()
                cx = ox + PANEL_SIZE[0] // 2
                with Starved(web, busy_after=BUSY_AFTER_S):
                    x("xdotool", "mousemove", str(cx), str(oy + 300))
                    time.sleep(0.2)
                    x("xdotool", "mousemove", str(cx), str(oy + 14))
                    time.sleep(STARVE_S)
                wait_for("the panel to open", lambda: shapes.drawn_size(notch.xid) == PANEL_SIZE, timeout=60)
                panel_whole(notch, "the panel opened while starved drawn whole")
            check(app.alive(), "the program ended")
        finally:
            app.stop()


CASES = {
    "workspaces": case_workspaces,
    "minimised": case_minimised,
    "tooltip": case_tooltip,
    "warp": case_warp,
    "page": case_page,
    "reload_hover": case_reload_hover,
    "starved": case_starved,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="quorvel-life-") as root:
        try:
            if sys.argv[1] == "starved":  # a fresh data folder for each start-up
                case_starved(sys.argv[2], root)
            else:
                CASES[sys.argv[1]](sys.argv[2], private_env(root))
        except Failure as failure:
            print(f"FAIL {sys.argv[1]}: {failure}", file=sys.stderr)
            return 1
        except Skip as skip:
            print(f"skipped {sys.argv[1]}: {skip}")
            return 77
    print(f"ok {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
