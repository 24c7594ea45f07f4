"""The notch window's life on a real desktop (run under scripts/with-desktop.sh, openbox, no compositor).

usage: window_life_e2e.py CASE BINARY
  workspaces   the notch is drawn on another workspace, and stays there on "Settings" and a second launch
  minimised    a notch the window manager minimised comes back: by itself, on "Settings", on a second launch
  tooltip      the tray item's ToolTip names the program
  warp         a pointer warped onto the pill (no device motion is sent) opens the panel as soon as one
               moved there by a pointing device; prints both
  page         the page's web process killed: a drawn pill and panel again with the settings kept; while
               it keeps dying the reload backs off and the window takes the pointer over the pill alone
  reload_hover the page's web process killed while the pointer rests on the open panel over the pill: the
               panel opens again on screen under the pointer, which never moves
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
    device moves it (XTest motion)."""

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
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the display to move the pointer")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def warp(self, px, py):
        self.x11.XWarpPointer(self.display, 0, self.root, 0, 0, 0, 0, px, py)
        self.x11.XSync(self.display, 0)

    def device(self, px, py):
        self.xtst.XTestFakeMotionEvent(self.display, -1, px, py, 0)
        self.x11.XSync(self.display, 0)


WARP_ROUNDS = 12
# How much later than a pointing device's move in the same round a warp may open the panel, on the
# median. A host that notices a warp only at its periodic step (every ~480 ms) is ~240 ms later; one
# that notices it at once differs only by the machine's noise.
WARP_LATE_MS = 120


def case_warp(binary, env):
    """The pointer jumps onto the pill, warped or moved as by a pointing device, in turn, each after
    the panel has closed and the host has rested at a different phase of its tick; each time until
    the panel starts to open (what the window draws grows past the pill). Compared round by round,
    on the median, a warp must be seen as soon as a device's move: the page's own time, which
    dominates on a loaded machine, is the same for both."""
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
        late = later[len(later) // 2]
        print(f"warp later than a device's move in the same round (ms, sorted): "
              + ", ".join(f"{v:.0f}" for v in later) + f"; median {late:.0f}", flush=True)
        check(late < WARP_LATE_MS, f"a warped pointer is seen {late:.0f} ms after a moved one on the median "
                                   f"(at most {WARP_LATE_MS} ms)")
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

        # Two more ends within the minute: the third waits before the page is loaded again. Meanwhile
        # the window takes the pointer over the pill alone, never over the rest of the desktop.
        old, _ = kill_page()
        old = page_back(old, "the page after a second end")
        old, killed = kill_page()
        time.sleep(0.5)
        check(web_process(walk.app.process.pid) is None, "the page was loaded again at once after a third end")
        x("xdotool", "mousemove", str(left + PANEL_SIZE[0] // 2), str(top + 10))
        time.sleep(0.3)
        inputs = shell_walk.SHAPES.rects(wid, 2)
        check(inputs and all(r[2] <= 320 and r[3] <= 70 for r in inputs), f"input beyond the pill: {inputs}")
        check(not shell_walk.SHAPES.takes_input_at(wid, PANEL_SIZE[0] // 2, 300), "the window blocks the desktop")
        page_back(old, "the page after the back-off")
        waited = time.monotonic() - killed
        check(waited >= 1.5, f"no back-off: the page came back after {waited:.1f} s")
        print(f"third end within a minute: the page came back after {waited:.1f} s", flush=True)
        x("xdotool", "mousemove", "200", "900")
    finally:
        process = walk.app.process if walk.app else None
        if process and process.poll() is None:
            process.kill()
        err = process.communicate()[1] if process else ""
    ends = [line for line in (err or "").splitlines() if "web process" in line]
    check(len(ends) == 3, f"expected one line per end on the standard error, got: {ends}")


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


CASES = {
    "workspaces": case_workspaces,
    "minimised": case_minimised,
    "tooltip": case_tooltip,
    "warp": case_warp,
    "page": case_page,
    "reload_hover": case_reload_hover,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="quorvel-life-") as root:
        try:
            CASES[sys.argv[1]](sys.argv[2], private_env(root))
        except Failure as failure:
            print(f"FAIL {sys.argv[1]}: {failure}", file=sys.stderr)
            return 1
    print(f"ok {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
