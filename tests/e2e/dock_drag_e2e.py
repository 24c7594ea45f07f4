"""Docking by drag in the real program, dragged as a user drags with a mouse (run under
scripts/with-desktop.sh).

usage: dock_drag_e2e.py [--compositor] BINARY [ROUNDS [SHOTS_DIR]]

On a desktop with openbox, a taskbar stand-in along the bottom edge and, with --compositor, picom
(xrender backend), the pointer is moved through XTest in small steps with the button held: from the
open panel's title bar and from the collapsed pill (the panel dismissed with Escape while the
pointer rests on it) to each dock in turn (left, right, taskbar, top), ROUNDS times each (10 by
default, so 80 drags); after a drag that failed, a dock the notch already stands on is skipped for
the next one. The drags end in turn as a mouse ends them: let go at the screen edge; let go along
the edge off the notch window (the release goes to another window or the desktop); let go after
pushing past the screen edge and coming back; or let go and pressed again at once. Before every
third drag the page's text is selected with Ctrl+A, and in every other round the first pill drag
starts on text of the pill that was double-clicked, as an earlier drag may have left a selection.
In every fourth drag the keyboard is taken from the notch right after the press, as a hand-back
after an earlier closing reaches the page late on a busy machine: the drag must go on.
After each release the window must stand where the host places the target dock, the notch must be
drawn there, and the page must have stored that dock as its position mode (read from its local
storage in the data folder). A web process that ends is reported with the drag it ended in (the
program loads the page again, and the drags go on). It prints how many drags docked and were
stored, and fails when any did not or the web process ended. A failed drag's screen goes to
SHOTS_DIR when one is given.

The notch's outline is read from the window's input shape, which is the notch's hit area while the
pointer rests on it, so the same checks hold with and without a compositor. DRAG_SETTLE_S bounds
each wait within one drag (default 60 s; a smaller bound shortens a run against a build that fails
many drags); a drag that cannot be made (the panel does not open, Escape does not close it) counts
as failed, and the next one goes on.
"""
import ctypes
import glob
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import START_BOUND_S, Failure, check, notch_window, private_env, wait_for, window_info, x  # noqa: E402
from shell_walk import PANEL_SIZE, Shapes, grab, slug, wait_quietly, web_process  # noqa: E402

PANEL_HEIGHT = 40          # the taskbar stand-in
STEP_PX = 10               # pointer motion per event while dragging
STEP_S = 0.008             # between motion events: a mouse reporting at about 100 Hz
HIT_MARGIN = (28, 14)      # what the page adds to the notch for its hit area (CSS pixels)
OPEN_HIT = (PANEL_SIZE[0] + HIT_MARGIN[0], PANEL_SIZE[1] + HIT_MARGIN[1])
PILL_HIT_THICKNESS = {"top": 40 + HIT_MARGIN[1], "taskbar": 40 + HIT_MARGIN[1],
                      "left": 40 + HIT_MARGIN[0], "right": 40 + HIT_MARGIN[0]}
SETTLE_S = float(os.environ.get("DRAG_SETTLE_S", "60"))
DOCKS = ["left", "right", "taskbar", "top"]  # from the top dock, each differs from the one before
ENDINGS = ["at the edge", "off the window", "past the edge and back", "with a second press"]


class Desktop:
    def __init__(self):
        self.width, self.height = (int(v) for v in x("xdotool", "getdisplaygeometry").split())
        self.work_bottom = self.height - PANEL_HEIGHT

    def edge_point(self, dock):
        """Where the pointer is let go for each dock: just inside that screen edge."""
        return {"left": (1, self.height // 2), "right": (self.width - 2, self.height // 2),
                "top": (self.width // 2, 1), "taskbar": (self.width // 2, self.height - 2)}[dock]

    def off_window_point(self, dock):
        """Along the dock's screen edge, near a corner, where the window placed for the dock does not
        reach (the corner's other edge is still farther than the dock's)."""
        return {"left": (1, 60), "right": (self.width - 2, 60),
                "top": (self.width - 60, 1), "taskbar": (60, self.height - 2)}[dock]

    def beyond(self, dock, point, by):
        """`by` pixels past the dock's screen edge from `point` (negative: back inside)."""
        px, py = point
        return {"left": (px - by, py), "right": (px + by, py), "top": (px, py - by), "taskbar": (px, py + by)}[dock]

    def window_placed(self, dock, info):
        """The window stands where the host places it for `dock`."""
        w, h = info["width"], info["height"]
        side_y = (self.work_bottom - h) // 2
        return {"top": (info["x"], info["y"]) == ((self.width - w) // 2, 0),
                "left": (info["x"], info["y"]) == (0, side_y),
                "right": (info["x"], info["y"]) == (self.width - w, side_y),
                "taskbar": info["y"] == self.height - h}[dock]

    def edge_of(self, info):
        """The screen edge the window stands on, or None."""
        if info["y"] + info["height"] == self.height:
            return "taskbar"
        if info["x"] == 0:
            return "left"
        if info["x"] + info["width"] == self.width:
            return "right"
        return "top" if info["y"] == 0 else None


def pill_spot(dock, info):
    """A point on the collapsed notch (a 40-pixel band along the window's edge for the dock)."""
    left, top, w, h = info["x"], info["y"], info["width"], info["height"]
    return {"top": (left + w // 2, top + 20), "taskbar": (left + w // 2, top + h - 20),
            "left": (left + 20, top + h // 2), "right": (left + w - 20, top + h // 2)}[dock or "top"]


def edge_spot(dock, info):
    """On the collapsed notch between the screen edge and its text, halfway along it: the pill's
    middle may carry text (the network rates grow towards it with the machine's traffic)."""
    left, top, w, h = info["x"], info["y"], info["width"], info["height"]
    return {"top": (left + w // 2, top + 6), "taskbar": (left + w // 2, top + h - 7),
            "left": (left + 6, top + h // 2), "right": (left + w - 7, top + h // 2)}[dock]


def notch_of_hit(hit, dock):
    """The notch's rectangle from its hit area: the page's margin lies toward the screen's interior."""
    (left, top, right, bottom), (mw, mh) = hit, HIT_MARGIN
    if dock == "left":
        return left, top + mh // 2, right - mw, bottom - mh // 2
    if dock == "right":
        return left + mw, top + mh // 2, right, bottom - mh // 2
    if dock == "taskbar":
        return left + mw // 2, top + mh, right - mw // 2, bottom
    return left + mw // 2, top, right - mw // 2, bottom - mh


def title_point(panel, dock):
    """On the title's text in the open panel's title bar; on the left dock the tool tray comes first."""
    return panel[0] + (110 if dock == "left" else 50), panel[1] + 26


def glide(points):
    """The pointer through `points`, one motion event each, STEP_S apart."""
    args = ["xdotool"]
    for px, py in points:
        args += ["mousemove", str(px), str(py), "sleep", str(STEP_S)]
    x(*args)


def path(start, end, step=STEP_PX):
    (fx, fy), (tx, ty) = start, end
    count = max(1, max(abs(tx - fx), abs(ty - fy)) // step)
    return [(fx + (tx - fx) * i // count, fy + (ty - fy) * i // count) for i in range(1, count + 1)]


def dark_share(centre, radius=6):
    """Share of the screen's pixels around `centre` that are near black, as the notch is drawn."""
    pixbuf = grab((centre[0] - radius, centre[1] - radius, 2 * radius, 2 * radius))
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    dark = total = 0
    for row in range(pixbuf.get_height()):
        for col in range(pixbuf.get_width()):
            r, g, b = data[row * stride + col * channels:row * stride + col * channels + 3]
            dark += (r + g + b) < 3 * 40
            total += 1
    return dark / max(total, 1)


def compositing(shapes):
    """A compositing manager runs on the screen (it owns the compositing selection)."""
    shapes.x11.XInternAtom.restype = ctypes.c_ulong
    shapes.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    shapes.x11.XGetSelectionOwner.restype = ctypes.c_ulong
    shapes.x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    atom = shapes.x11.XInternAtom(shapes.display, b"_NET_WM_CM_S0", 0)
    return shapes.x11.XGetSelectionOwner(shapes.display, atom) != 0


def inside(point, info):
    return info["x"] <= point[0] < info["x"] + info["width"] and info["y"] <= point[1] < info["y"] + info["height"]


def light_pixels(rect, inset=(0, 0)):
    """The near-white pixels of the screen inside `rect` (left, top, right, bottom) less `inset` on
    each side, as (column, row) within it: the glyphs drawn on the dark notch."""
    left, top, right, bottom = rect
    pixbuf = grab((left, top, right - left, bottom - top))
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    return [(col, row) for row in range(inset[1], pixbuf.get_height() - inset[1])
            for col in range(inset[0], pixbuf.get_width() - inset[0])
            if sum(data[row * stride + col * channels:row * stride + col * channels + 3]) > 3 * 180]


def text_point(rect):
    """A point on a glyph of the notch's text inside `rect` (left, top, right, bottom): a light pixel
    of the dark notch, away from its rounded ends."""
    left, top, right, bottom = rect
    # The pill's text fades in after a move, and a composited frame is shown a little after it.
    deadline = time.monotonic() + 20
    light = light_pixels(rect, (16, 4))
    while not light and time.monotonic() < deadline:
        time.sleep(0.1)
        light = light_pixels(rect, (16, 4))
    check(light, f"no text on the notch at {rect}")
    col, row = light[len(light) // 2]
    return left + col + 16, top + row + 4


def title_drawn(point):
    """The open panel's title is on screen at `point`. The window takes the pointer over the whole
    panel as soon as it starts to grow, while a loaded machine may draw the panel there much later;
    a press before that lands beside the notch, on nothing."""
    px, py = point
    return len(light_pixels((px - 40, py - 10, px + 60, py + 10))) >= 5


def at_size(length, wanted):
    """The window's input region is a pixel wider and taller than the hit area the page reports."""
    return 0 <= length - wanted <= 1


def is_panel(rect):
    """The panel fully open and at rest. While it grows, a title point would land further in; its
    spring then carries it some pixels past its size, and a loaded machine may leave that frame up
    for a second or more, still enough to pass for the end: on the taskbar, where the panel grows
    upwards, a title point taken then lies above the title the panel settles with."""
    return at_size(rect[2] - rect[0], OPEN_HIT[0]) and at_size(rect[3] - rect[1], OPEN_HIT[1])


def is_pill_on(dock):
    """The panel closed to the pill and at rest on `dock`: as thin as the pill across the dock's
    edge (a hit area caught while it still shrinks would aim at where the panel was)."""
    def pill(rect):
        across = rect[2] - rect[0] if dock in ("left", "right") else rect[3] - rect[1]
        return at_size(across, PILL_HIT_THICKNESS[dock])
    return pill


class Notch:
    def __init__(self, binary, root):
        self.env = private_env(root)
        self.log_path = os.path.join(root, "quorvel.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([binary], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.shapes = Shapes()
        self.window = wait_for("the notch window to be shown", self._shown, timeout=START_BOUND_S)
        self.xid = int(self.window, 0)
        self.storage = os.path.join(self.env["APPDATA"], "Quorvel", "webview", "data", "localstorage")

    def _shown(self):
        window = notch_window(self.process.pid)
        return window if window and window_info(window)["mapped"] else None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.log.close()

    def log_tail(self, lines=30):
        with open(self.log_path, errors="replace") as log:
            return "".join(log.readlines()[-lines:])

    def info(self):
        return window_info(self.window)

    def take_keyboard_away(self):
        """The keyboard to no window, as the program's hand-back does when the user's window is gone."""
        x11 = self.shapes.x11
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XSetInputFocus(self.shapes.display, 0, 0, 0)
        x11.XSync(self.shapes.display, 0)

    def hit(self):
        """Where the window takes the pointer, on the screen (left, top, right, bottom), or None
        while it lets the pointer through."""
        rects = self.shapes.rects(self.xid, Shapes.INPUT)
        if not rects:
            return None
        info = self.info()
        return (info["x"] + min(r[0] for r in rects), info["y"] + min(r[1] for r in rects),
                info["x"] + max(r[0] + r[2] for r in rects), info["y"] + max(r[1] + r[3] for r in rects))

    def settled(self, wanted):
        """The hit area once it satisfies `wanted` and holds still for 0.2 s (the notch grows and
        shrinks with a transition)."""
        def steady():
            first = self.hit()
            if not first or not wanted(first):
                return None
            time.sleep(0.2)
            return first if self.hit() == first else None
        return steady

    def stored_mode(self):
        """positionMode of the page's settings record, as stored in its local storage."""
        self.storage_seen = []
        for db in glob.glob(os.path.join(self.storage, "*.localstorage")):
            try:
                con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
                try:
                    row = con.execute("SELECT value FROM ItemTable WHERE key = 'quorvel.settings'").fetchone()
                finally:
                    con.close()
            except sqlite3.Error as error:
                self.storage_seen.append(f"{os.path.basename(db)}: {error}")
                continue
            self.storage_seen.append(f"{os.path.basename(db)}: {'a record' if row else 'no record'}")
            if row:
                value = row[0].decode("utf-16-le") if isinstance(row[0], bytes) else row[0]
                return json.loads(value).get("positionMode")
        return None


class Run:
    def __init__(self, binary, rounds, shots, compositor, root):
        self.desktop = Desktop()
        self.shots = shots
        self.helpers = [subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "desktop_panel.py"),
                                          str(PANEL_HEIGHT)], stdout=subprocess.PIPE, text=True,
                                         env=dict(os.environ, NO_AT_BRIDGE="1"))]
        check(self.helpers[0].stdout.readline().strip() == "ready", "the taskbar stand-in did not start")
        if compositor:
            self.helpers.append(subprocess.Popen(["picom", "--backend", "xrender"], stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL))
            shapes = Shapes()
            wait_for("the compositor", lambda: compositing(shapes) or self.helpers[1].poll() is not None)
            check(self.helpers[1].poll() is None, "picom did not start")
        self.notch = Notch(binary, root)
        self.plan = [{"source": source, "dock": dock} for _ in range(rounds) for source in ("title", "pill") for dock in DOCKS]
        per_round = 2 * len(DOCKS)
        for index, step in enumerate(self.plan):
            round_, at = divmod(index, per_round)
            # Each source and dock ends every way over four rounds.
            step["ending"] = ENDINGS[(index + round_) % len(ENDINGS)]
            step["select_all"] = index % 3 == 2
            step["double_click"] = round_ % 2 == 0 and at == len(DOCKS)
            step["keyboard_taken"] = index % 4 == 1
        self.failures = []
        self.docked = 0
        self.pointer = (0, 0)

    def stop(self):
        self.notch.stop()
        for helper in self.helpers:
            helper.kill()
            helper.wait()

    def away(self):
        """A spot on the desktop off the notch window, where the pointer closes the panel."""
        info = self.notch.info()
        for px, py in ((self.desktop.width - 200, self.desktop.height - 150), (200, self.desktop.height - 150),
                       (self.desktop.width - 200, 150), (200, 150)):
            if not (info["x"] <= px < info["x"] + info["width"] and info["y"] <= py < info["y"] + info["height"]):
                return px, py
        raise Failure(f"no spot off the notch window {info}")

    def move_to(self, point, step=STEP_PX):
        glide(path(self.pointer, point, step))
        self.pointer = point

    def open_panel(self, dock, timeout=SETTLE_S):
        """The pointer comes onto the pill and rests there until the panel has opened."""
        self.move_to(pill_spot(dock, self.notch.info()), 30)
        wait_for(f"the panel to open under the pointer at {self.pointer}", self.notch.settled(is_panel), timeout)

    def title_on_screen(self, dock):
        """The point on the open panel's title, once the title is drawn there. It is taken afresh
        from the hit area at each look, so it is where the panel stands when it is seen."""
        seen = {}

        def drawn():
            hit = self.notch.hit()
            seen.update(hit=hit, window=self.notch.info(), point=None)
            if not hit or not is_panel(hit):
                return None
            seen["point"] = point = title_point(notch_of_hit(hit, dock), dock)
            return point if title_drawn(point) and self.notch.hit() == hit else None
        try:
            return wait_for("the open panel's title on screen", drawn, SETTLE_S)
        except Failure as failure:
            raise Failure(f"{failure} (on the {dock} dock, last seen: hit area {seen.get('hit')}, title point "
                          f"{seen.get('point')}, window {seen.get('window')})") from None

    def start(self):
        notch = self.notch
        wait_for("the notch on the top dock", lambda: self.desktop.window_placed("top", notch.info()))
        # The web engine writes its local storage to disk in its own time: on a loaded machine, a minute
        # or more after the page stored it.
        try:
            wait_for("the page's settings in its local storage", lambda: notch.stored_mode() == "smart", 2 * SETTLE_S)
        except Failure as failure:
            folder = sorted(os.listdir(notch.storage)) if os.path.isdir(notch.storage) else "no folder"
            raise Failure(f"{failure} (stored mode {notch.stored_mode()!r}; files: {folder}; read: {notch.storage_seen})") from None
        self.web = wait_for("the web process", lambda: web_process(notch.process.pid))
        # A click on the open panel's title gives the window the keyboard (for Escape and Ctrl+A).
        self.move_to(self.away(), 40)
        # The first opening builds the panel's page: on a loaded machine that takes a while.
        self.open_panel("top", 2 * SETTLE_S)
        self.move_to(self.title_on_screen("top"))
        x("xdotool", "click", "1")

    def drag(self, index, step):
        notch = self.notch
        self.move_to(self.away(), 40)
        current = self.desktop.edge_of(notch.info())
        # Else the panel still open from before (the start's click, a drag's drop) passes for one that
        # opened under the pointer, and the press may land as it closes.
        wait_for("the panel to close with the pointer off the notch", notch.settled(is_pill_on(current or "top")), SETTLE_S)
        dock = step["dock"]
        if dock == current:  # after a drag that failed: a drag must move the notch to count
            dock = DOCKS[(DOCKS.index(dock) + 1) % len(DOCKS)]
        self.what = (f"drag {index + 1}: {step['source']} from {current} to {dock}, let go {step['ending']}"
                     + (" after Ctrl+A" if step["select_all"] else "")
                     + (" after a double click on its text" if step["double_click"] else "")
                     + (", the keyboard taken away after the press" if step["keyboard_taken"] else ""))
        self.open_panel(current)
        # Each closing hands the keyboard back to the user's window: a click on the open panel's title
        # gives it to the notch again (for Ctrl+A and Escape), as a user's would.
        self.move_to(self.title_on_screen(current))
        x("xdotool", "click", "1")
        time.sleep(0.6)  # past the double-click time: the drag's press is a first click
        if step["select_all"]:
            x("xdotool", "key", "ctrl+a")
        if step["source"] == "pill":
            # Back onto the pill's spot within the open panel: Escape closes it under the pointer.
            self.move_to(pill_spot(current, self.notch.info()), 30)
            x("xdotool", "key", "Escape")
            closed = wait_for("Escape to close the panel under the pointer", notch.settled(is_pill_on(current)), SETTLE_S)
            if step["double_click"]:
                self.move_to(text_point(notch_of_hit(closed, current)), 2)
                x("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
                time.sleep(0.6)  # past the double-click time: the press below is a new first click
        else:
            self.move_to(self.title_on_screen(current))
        x("xdotool", "mousedown", "1")
        if step["keyboard_taken"]:
            # As the keyboard handed back after the Escape's closing reaches the page on a busy
            # machine: after the press, before the pointer moves.
            notch.take_keyboard_away()
            time.sleep(0.5)
        self.end_drag(dock, step["ending"])
        released = time.monotonic()

        def docked():
            info = notch.info()
            return (self.desktop.window_placed(dock, info) and dark_share(edge_spot(dock, info), 4) > 0.5
                    and notch.stored_mode() == dock)
        ok = wait_quietly(docked, SETTLE_S, interval=0.1)
        self.watch_web_process()
        if ok:
            self.docked += 1
            print(f"{self.what}: docked and stored {time.monotonic() - released:.2f} s after the release", flush=True)
            return
        info = notch.info()
        self.fail(f"window at {info['x']},{info['y']}, notch drawn {dark_share(edge_spot(dock, info), 4):.0%} at the dock, "
                  f"stored mode {notch.stored_mode()!r}; the program's output ends with:\n{notch.log_tail(10)}")

    def fail(self, why):
        self.failures.append(f"{self.what}: {why}")
        print(f"FAIL {self.failures[-1]}", file=sys.stderr, flush=True)
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            x("import", "-window", "root", os.path.join(self.shots, f"failed-{slug(self.what)}.png"))

    def end_drag(self, dock, ending):
        """From the press, the pointer to `dock`'s screen edge with the button held, and the drag
        ended as `ending` says."""
        edge = self.desktop.edge_point(dock)
        self.move_to(edge)
        if ending == "off the window":
            self.move_to(self.desktop.off_window_point(dock))
            if wait_quietly(lambda: self.desktop.window_placed(dock, self.notch.info()), 10):
                check(not inside(self.pointer, self.notch.info()), f"the release point {self.pointer} lies on the notch window")
        elif ending == "past the edge and back":
            glide([self.desktop.beyond(dock, edge, STEP_PX * i) for i in range(1, 9)])  # the server keeps it on screen
            self.move_to(self.desktop.beyond(dock, edge, -60))
        x("xdotool", "mouseup", "1")
        if ending == "with a second press":
            x("xdotool", "click", "1")

    def watch_web_process(self):
        """A web process that ended during the drag is a failure of that drag; the program loads the
        page again in a new one, and the drags go on with it."""
        web = web_process(self.notch.process.pid)
        if web == self.web:
            return
        self.web = wait_for("the page's new web process", lambda: web_process(self.notch.process.pid), timeout=120)
        self.fail(f"the web process ended; the program's output ends with:\n{self.notch.log_tail()}")
        wait_for("the page to come back on the notch", lambda: self.notch.hit() is not None, timeout=120)

    def run(self):
        self.what = "start"
        try:
            self.start()
        except Failure as failure:
            self.fail(f"{failure}; the program's output ends with:\n{self.notch.log_tail()}")
            raise
        for index, step in enumerate(self.plan):
            check(self.notch.process.poll() is None, f"the program ended:\n{self.notch.log_tail()}")
            self.what = f"drag {index + 1}"
            try:
                self.drag(index, step)
            except Failure as failure:  # the drag could not be made: it counts as failed, and the next one goes on
                self.fail(str(failure))
                x("xdotool", "mouseup", "1", "key", "Escape")
                self.watch_web_process()
        check(self.notch.process.poll() is None, f"the program ended:\n{self.notch.log_tail()}")


def main():
    args = sys.argv[1:]
    compositor = bool(args) and args[0] == "--compositor"
    if compositor:
        args = args[1:]
    if len(args) not in (1, 2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    binary = args[0]
    rounds = int(args[1]) if len(args) > 1 else 10
    shots = args[2] if len(args) > 2 else None
    run = None
    with tempfile.TemporaryDirectory(prefix="quorvel-drag-") as root:
        try:
            run = Run(binary, rounds, shots, compositor, root)
            run.run()
        except Failure as failure:
            print(f"FAIL {failure}", file=sys.stderr)
            return 1
        finally:
            if run:
                run.stop()
                print(f"docked and stored: {run.docked} of {len(run.plan)} drags", flush=True)
    if run.failures:
        for failure in run.failures:
            print(f"FAIL {failure}", file=sys.stderr)
        return 1
    print("ok dock drag" + (" with a compositor" if compositor else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
