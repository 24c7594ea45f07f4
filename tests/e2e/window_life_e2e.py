"""The notch window's life on a real desktop (run under scripts/with-desktop.sh, openbox, no compositor).

usage: window_life_e2e.py CASE BINARY
  workspaces   the notch is drawn on another workspace, and stays there on "Settings" and a second launch
  minimised    a notch the window manager minimised comes back: by itself, on "Settings", on a second launch
  tooltip      the tray item's ToolTip names the program
  warp         a pointer warped onto the pill (no device motion is sent) is heard of by the host at once,
               as one moved there by a pointing device is: it reads the pointer again before its next
               periodic hover tick (the X server's record of requests shows both); each opens the panel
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
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import (App, Failure, Tray, check, desktop_process, notch_window, pixel_luma, private_env,  # noqa: E402
                     wait_for, wait_until_shown, window_info, x)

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

    def button(self, down, button=1):
        """The button goes down (`down` true) or comes up, as its press or release alone."""
        self.xtst.XTestFakeButtonEvent(self.display, button, 1 if down else 0, 0)
        self.x11.XSync(self.display, 0)

    def glide(self, start, to, moves=None, seconds=None):
        """As a hand moves the device from `start` to `to`: `moves` motions over `seconds`, or by
        default one for each 12 px, 12 ms apart."""
        (fx, fy), (tx, ty) = start, to
        n = moves or max(1, int(max(abs(tx - fx), abs(ty - fy)) / 12))
        for i in range(1, n + 1):
            self.device(round(fx + (tx - fx) * i / n), round(fy + (ty - fy) * i / n))
            time.sleep(seconds / n if seconds else 0.012)


class Requests:
    """The X server's record (the RECORD extension) of every client's pointer queries and reads of
    _NET_ACTIVE_WINDOW, and of this test's own pointer moves, in the order the server ran them, each
    with the client's resource base and the server's time (ms)."""
    QUERY_POINTER, WARP_POINTER, GET_PROPERTY, FAKE_INPUT = 38, 41, 20, 2

    class Range8(ctypes.Structure):
        _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]

    class Range16(ctypes.Structure):
        _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]

    class ExtRange(ctypes.Structure):
        pass

    class Range(ctypes.Structure):
        pass

    class Intercept(ctypes.Structure):
        _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong), ("client_seq", ctypes.c_ulong),
                    ("category", ctypes.c_int), ("client_swapped", ctypes.c_int),
                    ("data", ctypes.POINTER(ctypes.c_ubyte)), ("data_len", ctypes.c_ulong)]

    ExtRange._fields_ = [("ext_major", Range8), ("ext_minor", Range16)]
    Range._fields_ = [("core_requests", Range8), ("core_replies", Range8), ("ext_requests", ExtRange),
                      ("ext_replies", ExtRange), ("delivered_events", Range8), ("device_events", Range8),
                      ("errors", Range8), ("client_started", ctypes.c_int), ("client_died", ctypes.c_int)]

    def __init__(self):
        x11, self.xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        vp = ctypes.c_void_p
        x11.XOpenDisplay.restype, x11.XOpenDisplay.argtypes = vp, [ctypes.c_char_p]
        x11.XInternAtom.restype, x11.XInternAtom.argtypes = ctypes.c_ulong, [vp, ctypes.c_char_p, ctypes.c_int]
        x11.XQueryExtension.argtypes = [vp, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
        x11.XSync.argtypes = [vp, ctypes.c_int]
        self.xtst.XRecordAllocRange.restype = ctypes.POINTER(self.Range)
        self.xtst.XRecordCreateContext.restype = ctypes.c_ulong
        self.xtst.XRecordCreateContext.argtypes = [vp, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong), ctypes.c_int,
                                                   ctypes.POINTER(ctypes.POINTER(self.Range)), ctypes.c_int]
        self.callback_type = ctypes.CFUNCTYPE(None, vp, ctypes.POINTER(self.Intercept))
        self.xtst.XRecordEnableContextAsync.argtypes = [vp, ctypes.c_ulong, self.callback_type, vp]
        self.xtst.XRecordProcessReplies.argtypes = [vp]
        self.xtst.XRecordFreeData.argtypes = [ctypes.POINTER(self.Intercept)]
        control, self.data = x11.XOpenDisplay(None), x11.XOpenDisplay(None)
        check(control and self.data, "cannot open the display to record requests")
        self.active = x11.XInternAtom(control, b"_NET_ACTIVE_WINDOW", 0)
        major, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        check(x11.XQueryExtension(control, b"XTEST", *map(ctypes.byref, (major, event, error))), "no XTEST")
        self.xtest = major.value
        ranges = self.xtst.XRecordAllocRange()
        ranges.contents.core_requests.first, ranges.contents.core_requests.last = self.GET_PROPERTY, self.WARP_POINTER
        ext = ranges.contents.ext_requests
        ext.ext_major.first = ext.ext_major.last = self.xtest
        ext.ext_minor.first = ext.ext_minor.last = self.FAKE_INPUT
        every_client = ctypes.c_ulong(3)  # XRecordAllClients
        # Each request stamped with the server's time as it records it (XRecordFromClientTime), not with
        # the time its batch of records is sent.
        context = self.xtst.XRecordCreateContext(control, 2, ctypes.byref(every_client), 1, ctypes.byref(ranges), 1)
        check(context, "the X server cannot record requests")
        x11.XSync(control, 0)
        self.log = []  # (kind, client, server ms): kind "query", "active", "warp", "device"
        self.callback = self.callback_type(self.take)
        check(self.xtst.XRecordEnableContextAsync(self.data, context, self.callback, None), "recording refused")

    def take(self, _closure, intercept):
        item = intercept.contents
        if item.category == 1 and item.data_len:  # XRecordFromClient
            data = bytes(item.data[:item.data_len * 4])
            kind = None
            if data[0] == self.QUERY_POINTER:
                kind = "query"
            elif data[0] == self.GET_PROPERTY and int.from_bytes(data[8:12], "little") == self.active:
                kind = "active"
            elif data[0] == self.WARP_POINTER:
                kind = "warp"
            elif data[0] == self.xtest and data[1] == self.FAKE_INPUT and data[4] == 6:  # MotionNotify
                kind = "device"
            if kind:
                self.log.append((kind, item.id_base, item.server_time))
        self.xtst.XRecordFreeData(intercept)

    def pump(self):
        self.xtst.XRecordProcessReplies(self.data)
        return self.log


class HoverTicks:
    """The host's hover watcher as the X server sees it: each of its ticks reads the pointer (a query
    from its connection), and every periodic one (each 16th, 480 ms apart at rest) reads the active
    window next (from the watcher's second connection). At rest it ticks only at the periodic step
    and on pointer activity it hears of."""

    def __init__(self, requests):
        self.requests = requests
        self.ticker = self.reader = None

    def learn(self, bound=120):
        """Finds the two connections: the client whose pointer query is followed, before its next one,
        by the same other client's read of the active window, at rest, four times running."""
        start = len(self.requests.log)

        def found():
            log = self.requests.pump()[start:]
            pairs = {}
            for at, (kind, client, _) in enumerate(log):
                if kind != "query":
                    continue
                for later, other, _ in log[at + 1:]:
                    if later == "query" and other == client:
                        break
                    if later == "active" and other != client:
                        pairs[(client, other)] = pairs.get((client, other), 0) + 1
                        break
            best = max(pairs.items(), key=lambda item: item[1], default=(None, 0))
            return best[0] if best[1] >= 4 else None
        self.ticker, self.reader = wait_for("the hover watcher's periodic ticks", found, timeout=bound, interval=0.1)

    def ticks(self, since=0):
        """The host's ticks from log position `since` on, as (position, server ms, periodic): a tick
        whose periodic mark has not come yet (nor its next tick) is left out."""
        log = self.requests.log
        out = []
        for at in range(since, len(log)):
            kind, client, ms = log[at]
            if kind != "query" or client != self.ticker:
                continue
            for later, other, _ in log[at + 1:]:
                if later == "query" and other == self.ticker:
                    out.append((at, ms, False))
                    break
                if later == "active" and other == self.reader:
                    out.append((at, ms, True))
                    break
        return out

    def at_rest(self):
        """Waits until the last two ticks were periodic ones: nothing is under way. Returns the log
        position right after the second one's mark, and that tick's server time."""
        def rested():
            self.requests.pump()
            ticks = self.ticks(max(0, len(self.requests.log) - 400))
            if len(ticks) >= 2 and ticks[-1][2] and ticks[-2][2]:
                return ticks[-1]
            return None
        at, ms, _ = wait_for("the hover watcher at rest", rested, timeout=120, interval=0.002)
        return at + 1, ms

    def first_tick(self, since):
        """The host's first tick from log position `since` on, once known: (server ms, periodic)."""
        def known():
            self.requests.pump()
            ticks = self.ticks(since)
            return ticks[0][1:] if ticks else None
        return wait_for("the host's next tick", known, timeout=60, interval=0.002)


def run_queue_ms(pid, thread=None):
    """How long (ms) the process's main thread, or its thread named `thread`, has waited to run while
    it could (the kernel's schedstat); None when it is gone."""
    folder = f"/proc/{pid}"
    try:
        if thread:
            folder = next(f"{folder}/task/{tid}" for tid in os.listdir(f"{folder}/task")
                          if open(f"{folder}/task/{tid}/comm").read().strip() == thread)
        with open(f"{folder}/schedstat") as stat:
            return int(stat.read().split()[1]) / 1e6
    except (OSError, StopIteration):
        return None


WARP_ROUNDS = 10
# A round counts when the move came this soon after the host's periodic tick (server time), the
# waits to run of the host's hover thread and of the X server until the host's next read included:
# a host that hears of the move at once then reads the pointer before its next periodic tick
# (480 ms after the last), whatever the load. Other rounds are made again.
MEASURABLE_MS = 360


def case_warp(binary, env):
    """The pointer jumps onto the pill, warped (no device motion) or moved as by a pointing device, in
    turn, each time right after the host's periodic hover tick (the X server's record shows it). A
    host that hears of the move at once reads the pointer again before its next periodic tick; one
    that notices warps only at that step reads it first at that very tick. A round in which the host's
    hover thread and the X server waited to run long enough to blur the two (the kernel's count) is
    made again. Each move must be heard of at once, and each must open the panel (what the window
    draws grows past the pill)."""
    from shell_walk import Shapes
    shapes, pointer, requests = Shapes(), Pointer(), Requests()
    hover = HoverTicks(requests)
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
        pointer.device(200, 900)
        wait_for("the panel to close", lambda: drawn_height() < 100, timeout=60)
        hover.learn()
        server = desktop_process("Xvfb")
        check(server and run_queue_ms(app.process.pid, "hover-watch") is not None,
              "the X server or the host's hover thread cannot be found")

        late, remade = [], 0
        for i in range(2 * WARP_ROUNDS):
            kind = ("warp", "device")[i % 2]
            while True:
                since, rest_ms = hover.at_rest()
                waited = [run_queue_ms(app.process.pid, "hover-watch"), run_queue_ms(server)]
                getattr(pointer, kind)(px, py)
                # The move's place in the server's order, and the host's first tick after it.
                moved = wait_for("the move in the record", lambda: next(
                    (at for at in range(since, len(requests.pump())) if requests.log[at][0] == kind), None),
                    timeout=60, interval=0.002)
                reaction_ms, periodic = hover.first_tick(moved)
                after_rest_ms = requests.log[moved][2] - rest_ms
                waited = sum(now - before for now, before in zip(
                    (run_queue_ms(app.process.pid, "hover-watch"), run_queue_ms(server)), waited))
                if after_rest_ms + waited <= MEASURABLE_MS:
                    break
                remade += 1
                check(remade <= 4 * WARP_ROUNDS, f"no move came within {MEASURABLE_MS} ms of the host's periodic "
                                                 f"tick, waits to run included, in {remade} tries")
                pointer.device(200, 900)
                wait_for("the panel to close", lambda: drawn_height() < 100, timeout=60)
            step_ms = reaction_ms - requests.log[moved][2]
            print(f"round {i // 2 + 1} {kind}: moved {after_rest_ms} ms after the host's periodic tick, read again "
                  f"{step_ms} ms later at a {'periodic' if periodic else 'prompt'} tick ({waited:.0f} ms waiting to "
                  f"run)", flush=True)
            if periodic:
                late.append(f"{kind} in round {i // 2 + 1} ({step_ms} ms)")
            try:
                wait_for("the panel to open", lambda: drawn_height() >= 100, timeout=60)
            except Failure:
                where = x("xdotool", "getmouselocation").strip()
                raise Failure(f"round {i // 2 + 1}: the panel did not open under a pointer moved onto the pill ({kind}): "
                              f"drawn {shapes.drawn_size(wid)}, input {shapes.rects(wid, Shapes.INPUT)}, "
                              f"pointer {where}")
            pointer.device(200, 900)
            wait_for("the panel to close", lambda: drawn_height() < 100, timeout=60)
        print(f"{remade} moves made again: late in the host's cycle, waits to run included", flush=True)
        check(not late, "the host read the pointer only at its periodic step after: " + ", ".join(late))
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
    from shell_walk import PANEL_SIZE, Shapes, black_rows, grab, web_process
    shapes, pointer = Shapes(), Pointer()
    app = App(binary, env)
    try:
        window = wait_until_shown(app)
        wait_for("the pill", lambda: pill_drawn(env))
        info = window_info(window)
        wid = int(window, 0)
        px, py = info["x"] + info["width"] // 2, info["y"] + 14  # on the pill, and on the open panel's title bar

        def panel_on_screen():
            """The panel is open (the window is cut to it) and drawn whole: no black block anywhere on
            it, and its title bar's row holds light glyphs and icons."""
            if shapes.drawn_size(wid) != PANEL_SIZE:
                return False
            if black_rows(grab((info["x"], info["y"], PANEL_SIZE[0], PANEL_SIZE[1] - 30))):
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
            rows = black_rows(grab((info["x"], info["y"], PANEL_SIZE[0], PANEL_SIZE[1] - 30)))
            raise Failure(f"the reloaded page left the panel closed or undrawn under the pointer at {where}: drawn "
                          f"{shapes.drawn_size(wid)}, input {shapes.rects(wid, Shapes.INPUT)}, "
                          f"{len(rows)} rows with a black block" + (f" ({rows[0]} to {rows[-1]})" if rows else ""))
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


def case_starved(binary, root):
    """The notch is drawn whole after its rendering threads were starved as it slid in, in each of
    STARVED_LAUNCHES start-ups; in the first, the panel opened afterwards and a panel opened while they
    were starved are drawn whole too."""
    if os.geteuid() != 0:
        raise Skip("root only: an idle thread cannot be given its scheduling back otherwise")
    from closed_notch_e2e import BODY, Notch, Shot, light_pixels, notch_box
    from shell_walk import PANEL_SIZE, Shapes, black_share, grab, web_process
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
            return black_share(grab(body), 2)[0] < BLACK_SHARE_BOUND and light_pixels(Shot((ox, oy + 10, PANEL_SIZE[0], 30))) >= 100
        try:
            wait_for(what, whole, timeout=60, interval=0.3)
        except Failure:
            share, box = black_share(grab(body), 2, body[:2])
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
