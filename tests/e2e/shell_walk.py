"""The real quorvel binary walked page by page, as a user would (run under scripts/with-desktop.sh).

usage: shell_walk.py BINARY INVOKE SHOTS_DIR

In each look (classic, halo, deck) it opens the panel with the pointer, then visits every tool page
and every settings page by clicking their buttons, which it finds through the desktop's
accessibility tree (AT-SPI), the way a screen reader sees them. For every page it checks that the
page paints something other than an empty pane within a bound (and, for a page with a content
probe in CONTENT, that its own content is drawn: the Emoji page's glyphs), that the page and the host still
talk (Escape closes the panel, which the page reports to the host, which cuts the window down to
the pill; the pointer and Ctrl+Space open and pin it again), and that the host and its web process stay within a memory
bound. Every page's layout is also read in the page itself (ui/e2e/fit.mjs, evaluated through
WebKitGTK's remote inspector): no text cut off without an ellipsis, no label wrapped where one line
is meant, nothing running outside its card or under a scroll bar, no list box's choice under its
chevron. After each look's walk at the default (widest) panel the walk chooses the narrowest one
(small and compact) and visits every page again for that reading and a screenshot, then chooses the
widest again. On the way it saves a usage export (CSV and JSON) and an image export and finds them in the
private download folder with the expected bytes, dismisses a notice while its database is held and
finds it listed again with the refusal's notice, and it writes screenshots of the Emoji, Converter
(a select open and closed) and Settings > Privacy pages, and of every page at the narrowest panel
("<look>-630-<page>.png"), into SHOTS_DIR. A screen time entry and a long copied text are there
before it starts, so the Usage and Clipboard pages show their cards and rows.

A page that fails is reported and the program is started again on the same data folder, so every
other page still gets its check; the run fails when any page failed. WALK_LOOKS, WALK_TOOLS and
WALK_SETTINGS (comma-separated labels) narrow the walk while working on one page.
"""
import collections
import ctypes
import hashlib
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Atspi, Gdk, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import START_BOUND_S as APP_START_BOUND_S  # noqa: E402
from app_e2e import App, Failure, check, notch_window, private_env, wait_for, window_info  # noqa: E402
from page_script import PageScript, ScriptError, add_inspector  # noqa: E402

START_BOUND_S = APP_START_BOUND_S  # the program's window and its page in the accessibility tree
PAINT_BOUND_S = 20.0      # a page must paint within this (a loaded two-core machine included)
LATE_BOUND_S = 40.0       # how long a panel not drawn in time is watched further, to tell late from never
BRIDGE_BOUND_S = 15.0     # Escape -> pill, Ctrl+Space -> panel, each
HOST_RSS_BOUND_MB = 600   # the host alone rests near 170 MB
WEB_RSS_BOUND_MB = 900    # the web process rests near 220 MB
MIN_PAINTED = 0.0003      # share of the pane that must differ from its background
# A page reaches the screen a little after the accessibility tree has it (a second and more on a
# loaded machine). It is on screen once the pane differs from the page before in this share of its
# pixels and then holds still for SETTLE_S: a page's own live figures change under 0.2 % of it
# between two reads seconds apart, and two settings pages differ in 1.1 % or more.
NEW_PAGE_SHARE = 0.005
SETTLE_S = 0.3            # longer than a page's fade-in (0.14 s; the halo look's 0.22 s)
FAR_END_PAINTED = 0.02    # share of the tray or a button that its icons mark (about 10 %); empty, one colour
PANEL_SIZE = (860, 628)   # the open panel with the default island size and width
FIT_SETTLE_S = 0.3        # a page's layout is read twice this far apart, until two readings agree
NARROWEST = ("small", "compact")  # the island size and width of the narrowest panel (630 px)
WIDEST = ("large", "wide")        # and of the widest (860 px), the default

TOOLS = ["Home", "Media", "Notifications", "Weather", "Calendar", "Clock", "Notes", "System", "Clipboard",
         "File Tray", "Links", "Camera", "Scratchpad", "Units", "Shortcuts", "Devices", "Usage", "Tokens",
         "Emoji"]  # Emoji last: a page that runs away must not take the others with it
TITLE_BAR_TOOLS = {"Clock", "Emoji", "Camera", "Devices"}  # the classic and halo trays leave these out
SETTINGS = ["Appearance", "Behavior", "Navigation", "Display", "Calendars", "Startup", "Live activities",
            "Message", "Modules", "Privacy", "About"]
LOOKS = ["Classic", "Halo", "Deck"]
NOTICE_BODY = "Recorded before the walk"
# A copied text of 114 characters: more than two lines of the Clipboard page's row on a narrow page.
CLIP_TEXT = ("Meeting notes for Tuesday: bring the slides and the budget sheets for the quarterly review, "
             "then the travel plans.")
USAGE_APP = ("xterm", "XTerm", "Other", 9000)  # id, name, category, seconds today
FIT_SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                          "ui", "e2e", "fit.mjs")
NOTICE_REFUSAL = "The notices could not be removed (database is locked)."


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


# ---- the accessibility tree -------------------------------------------------------------------

def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except Exception:  # a node the page has just replaced
        return []


def role(node):
    try:
        return node.get_role_name()
    except Exception:
        return ""


def name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


# What AT-SPI says of a call its peer did not answer within the timeout.
UNANSWERED = "Did not receive a reply"


def extents(node):
    try:
        e = node.get_extents(Atspi.CoordType.SCREEN)
    except GLib.Error as error:  # a page too busy to answer its accessibility tree
        raise Failure(f"no answer from the accessibility tree: {error.message}")
    return e.x, e.y, e.width, e.height


def find(root, pred, max_depth=9, wide=80):
    """Breadth first, without going into long lists (an emoji grid, a clipboard history)."""
    level = [root]
    for _ in range(max_depth):
        nxt = []
        for node in level:
            if node is None:
                continue
            if pred(node):
                return node
            kids = children(node)
            if len(kids) <= wide:
                nxt.extend(kids)
        level = nxt
    return None


class Page:
    """The program's page in the accessibility tree."""

    def __init__(self, pid):
        self.pid = pid
        self.doc = None
        self.app = wait_for("the program in the accessibility tree", self._find_app, timeout=START_BOUND_S,
                            interval=0.3)

    def _find_app(self):
        desktop = Atspi.get_desktop(0)
        for node in children(desktop):
            try:
                if node and node.get_process_id() == self.pid:
                    return node
            except Exception:
                continue
        return None

    def document(self):
        # The page's document stays the same object while the page lives; found again when it goes.
        if self.doc is None or role(self.doc) != "document web":
            self.doc = find(self.app, lambda n: role(n) == "document web")
        return self.doc

    def button(self, label, starts=False, roles=("push button", "toggle button", "page tab")):
        doc = self.document()
        if doc is None:
            return None

        def match(n):
            if role(n) not in roles:
                return False
            return name(n).startswith(label + " ") or name(n) == label if starts else name(n) == label
        return find(doc, match)

    def node(self, pred):
        doc = self.document()
        return find(doc, pred) if doc is not None else None


def pointer_to(px, py, what):
    """The pointer to (px, py), once the window takes the pointer there: outside the notch the
    window lets clicks through, and the host widens its input area only once the pointer is over
    the open panel."""
    x("xdotool", "mousemove", str(px), str(py))
    if WINDOW["id"] is not None:
        wx, wy = WINDOW["origin"]
        check(wait_quietly(lambda: SHAPES.takes_input_at(WINDOW["id"], px - wx, py - wy), BRIDGE_BOUND_S),
              f"the window does not take the pointer over {what}")


def press_landing(box):
    """Where a press at the middle of `box` goes as the X server sees it now: the window under the
    pointer, whether the notch window's cut and input shape hold the point, and who has the
    keyboard. Said with a missed press, so that its cause can be told apart afterwards."""
    if WINDOW["id"] is None:
        return "no notch window known"
    px, py = box[0] + box[2] // 2, box[1] + box[3] // 2
    wx, wy = WINDOW["origin"]
    def holds(kind):
        return any(r[0] <= px - wx < r[0] + r[2] and r[1] <= py - wy < r[1] + r[3] for r in SHAPES.rects(WINDOW["id"], kind))
    under = re.search(r"window:(\d+)", x("xdotool", "getmouselocation"))
    focus = x("xdotool", "getwindowfocus").strip()
    focus = f"{int(focus):#x}" if focus.isdigit() else focus or "none"
    return (f"the notch is {WINDOW['id']:#x} at {wx},{wy}, the pointer over {int(under[1]) if under else 0:#x} "
            f"(a top window: the notch's frame under a reparenting window manager), the cut "
            f"{'holds' if holds(Shapes.BOUNDING) else 'misses'} the point and the input shape "
            f"{'holds' if holds(Shapes.INPUT) else 'misses'} it, the keyboard with {focus}")


def click(node, pane=None):
    """A click on the node; with `pane` (the page's area), a node below or above it is first
    brought into it with the mouse wheel, as a user scrolls to a row under the tray. The click is
    aimed once the node holds still (a panel still growing or a page easing in moves it), and
    returns the box it was aimed at."""
    left, top, width, height = settled_extents(node)
    check(width > 0 and height > 0, f"{name(node)!r} has no place on screen")
    if pane is not None and not inside(pane, (left, top, width, height), centre=True):
        px, ptop, pw, ph = pane
        pointer_to(px + pw // 2, ptop + ph // 2, "the page")
        anchors = scroll_anchors(node, pane)
        for _ in range(30):
            centre = top + height // 2
            if ptop <= centre < ptop + ph:
                break
            x("xdotool", "click", "5" if centre >= ptop + ph else "4")
            time.sleep(0.1)
            left, top, width, height = settled_extents(node)
        check(wait_quietly(lambda: scroll_shown(anchors, pane), PAINT_BOUND_S),
              f"the scroll to {name(node)!r} is not on screen within {PAINT_BOUND_S:.0f} s")
        # The wheel scrolls smoothly, and on a busy machine its easing can stall longer than one
        # look apart: aim once the row has held still a while.
        left, top, width, height = settled_extents(node, still=SCROLL_STILL_S)
    pointer_to(left + width // 2, top + height // 2, repr(name(node)))
    x("xdotool", "click", "1")
    return left, top, width, height


def inside(pane, box, centre=False):
    left, top, width, height = box
    px, ptop, pw, ph = pane
    if centre:
        return ptop <= top + height // 2 < ptop + ph
    return px <= left and left + width <= px + pw and ptop <= top and top + height <= ptop + ph


def under_pointer(box):
    found = re.search(r"x:(-?\d+) y:(-?\d+)", x("xdotool", "getmouselocation"))
    px, py = (int(found.group(1)), int(found.group(2))) if found else (-1, -1)
    left, top, width, height = box
    return left - 8 <= px < left + width + 8 and top - 8 <= py < top + height + 8


def scroll_anchors(node, pane):
    """The node's neighbours shown whole in the pane, clear of the pointer, with their looks: one
    of them still shown after the scroll, drawn where the tree then places it, tells that the
    screen shows the scroll (the tree has it first)."""
    parent = node.get_parent()
    found = []
    for n in children(parent) if parent is not None else []:
        box = extents(n)
        if box[2] > 0 and box[3] > 0 and inside(pane, box) and not under_pointer(box):
            found.append((n, grab(box)))
    return found


def scroll_shown(anchors, pane):
    """Whether one of the anchors still shown is drawn where the tree now places it. One is
    enough: a neighbour with a live figure (the deck's System tool reads the CPU load) changes its
    look by itself."""
    shown = False
    for n, looked in anchors:
        box = extents(n)
        if inside(pane, box) and not under_pointer(box):
            if alike(grab(box), looked):
                return True
            shown = True
    return not shown  # none is still shown whole: the page moved by more than the pane


# How long a row scrolled to must hold still before a click is aimed at it.
SCROLL_STILL_S = 0.6


def settled_extents(node, bound=5.0, still=0.15):
    """The node's place once it has held still for `still` seconds: the wheel scrolls smoothly, and
    on a busy machine a row is still moving when it first shows inside the pane, so a click aimed at
    it would land on another."""
    deadline = time.monotonic() + bound
    place, since = extents(node), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.15)
        now = extents(node)
        if now != place:
            place, since = now, time.monotonic()
        elif time.monotonic() - since >= still:
            break
    return place


# The notch window the clicks are meant for.
WINDOW = {"id": None, "origin": (0, 0)}


def click_named(page, label, starts=False, roles=("push button", "toggle button", "page tab"), pane=None):
    node = wait_for(f"the button {label!r}", lambda: page.button(label, starts, roles), timeout=PAINT_BOUND_S,
                    interval=0.2)
    return click(node, pane)


# ---- pixels ------------------------------------------------------------------------------------

Gdk.init([])
# A page that stops answering must cost seconds, not the library's default 25 s a question.
Atspi.set_timeout(4000, 60000)


def grab(region):
    left, top, width, height = region
    return Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), left, top, width, height)


def measure(pixbuf, step=3):
    """(share of sampled pixels that differ from the most common colour, fingerprint)."""
    data = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    colours = collections.Counter()
    for row in range(0, pixbuf.get_height(), step):
        base = row * stride
        line = data[base:base + pixbuf.get_width() * channels]
        for col in range(0, len(line) - 2, channels * step):
            colours[line[col:col + 3]] += 1
    total = sum(colours.values()) or 1
    painted = 1.0 - colours.most_common(1)[0][1] / total if colours else 0.0
    digest = hashlib.sha1(b"".join(sorted(k + v.to_bytes(4, "little") for k, v in colours.items()))).hexdigest()
    return painted, digest


# A row with this many pure black pixels in a row holds a black block: the page's glyphs and icons
# are far narrower, and so is the tooltip of a title bar button under a resting pointer (a window of
# its own, black without a compositor); the desktop and the notch hold no pure black at all. The
# pill is 264 px wide.
BLACK_RUN_PX = 200


def black_rows(pixbuf):
    """The rows of `pixbuf` (a screen grab) holding a run of BLACK_RUN_PX pure black pixels: where
    the window shows an area the page never painted (its transparent pixels, uncut by a compositor)."""
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    run, width = b"\0" * (n * BLACK_RUN_PX), pixbuf.get_width() * n
    return [y for y in range(pixbuf.get_height()) if run in data[y * stride:y * stride + width]]


def black_share(pixbuf, step=3, origin=(0, 0)):
    """(the share of sampled pixels that are pure black, their bounding box on the screen for a grab
    whose top left corner is at `origin`): where the page's frame never reached the screen (its
    transparent pixels, uncut by a compositor); the darkest panel is near black, never that."""
    total = black = 0
    box = None
    for row, line in sampled_rows(pixbuf, step):
        total += len(line)
        if (0, 0, 0) not in line:
            continue
        for i, pixel in enumerate(line):
            if pixel == (0, 0, 0):
                black += 1
                px, py = origin[0] + i * step, origin[1] + row
                box = (min(box[0], px), min(box[1], py), max(box[2], px), max(box[3], py)) if box else (px, py, px, py)
    return (black / total if total else 0.0), box


def sampled_rows(pixbuf, step=1):
    """Every `step`-th row of the grab as a list of its every `step`-th pixel (r, g, b)."""
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    width, every = pixbuf.get_width(), step * n
    for row in range(0, pixbuf.get_height(), step):
        line = data[row * stride:row * stride + width * n]
        yield row, list(zip(line[0::every], line[1::every], line[2::every]))


def changed_share(before, after, masked=None, step=3):
    """The share of sampled pixels that differ between two grabs of one region, leaving out the
    `masked` box (in the region's coordinates)."""
    mx, my, mw, mh = masked or (0, 0, 0, 0)
    total = changed = 0
    for (row, was), (_, now) in zip(sampled_rows(before, step), sampled_rows(after, step)):
        kept = [i for i in range(len(was)) if not (my <= row < my + mh and mx <= i * step < mx + mw)]
        total += len(kept)
        if was != now:
            changed += sum(was[i] != now[i] for i in kept)
    return changed / total if total else 0.0


def alike(a, b):
    """Whether two grabs of one size show the same thing, at most a step of shading apart: a row
    or a button drawn at another place of a plain panel."""
    if (a.get_width(), a.get_height()) != (b.get_width(), b.get_height()):
        return False
    far = 0
    for (_, was), (_, now) in zip(sampled_rows(a), sampled_rows(b)):
        if was != now:
            far += sum(max(abs(p - q) for p, q in zip(x, y)) > 24 for x, y in zip(was, now))
    return far <= 0.02 * a.get_width() * a.get_height()


def save_shot(region, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    grab(region).savev(path, "png", [], [])


# ---- the window's shapes -------------------------------------------------------------------------

class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class Shapes:
    """The X Shape regions of a window: what it draws (bounding) and where it takes the pointer (input)."""
    BOUNDING, INPUT = 0, 2

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xext = ctypes.CDLL("libXext.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
        self.xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "cannot open the display for shape queries")

    def rects(self, window, kind):
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        found = self.xext.XShapeGetRectangles(self.display, window, kind, ctypes.byref(count), ctypes.byref(ordering))
        out = [(found[i].x, found[i].y, found[i].width, found[i].height) for i in range(count.value)]
        if found:
            self.x11.XFree(ctypes.cast(found, ctypes.c_void_p))
        return out

    def drawn_size(self, window):
        """Width and height of what the window draws; None when it draws nothing."""
        rects = self.rects(window, self.BOUNDING)
        if not rects:
            return None
        return (max(r[0] + r[2] for r in rects) - min(r[0] for r in rects),
                max(r[1] + r[3] for r in rects) - min(r[1] for r in rects))

    def takes_input_at(self, window, px, py):
        return any(r[0] <= px < r[0] + r[2] and r[1] <= py < r[1] + r[3] for r in self.rects(window, self.INPUT))


SHAPES = None


# ---- the program --------------------------------------------------------------------------------

def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def web_process(pid):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        command = text[text.find("(") + 1:text.rfind(")")]
        state, parent = text[text.rfind(")") + 2:].split()[:2]
        # A web process that has ended stays listed until the program reaps it: it is no longer one.
        if int(parent) == pid and command.startswith("WebKitWebProces") and state != "Z":
            return int(entry)
    return None


class Walk:
    def __init__(self, binary, invoke, shots, root):
        self.binary, self.invoke, self.shots = binary, invoke, shots
        self.env = private_env(root)
        self.env.pop("NO_AT_BRIDGE", None)  # the walk finds its way through the accessibility tree
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        self.env["HOME"] = home
        self.env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        # The download folder as the desktop names it, not the ~/Downloads fallback.
        self.downloads = os.path.join(home, "Incoming")
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
        # A small photo with distinct pixels, no colour chunks (so nothing adjusts it on the way).
        self.image = os.path.join(root, "holiday.png")
        subprocess.run(["convert", "-size", "6x4", "xc:#3366cc", "-fill", "#ff8800", "-draw", "point 1,1",
                        "-fill", "#22aa44", "-draw", "rectangle 3,1 5,3", "-strip", "PNG24:" + self.image], check=True)
        self.notice_db = seed_notice(os.path.join(self.env["APPDATA"], "Quorvel", "notices"))
        self.look = "Classic"  # a fresh data folder starts in the classic look
        self.pane_region = None
        # Where the open panel starts in the window and its size, when it is not the default one
        # (a narrower panel is centred, and the window draws its shoulders beside it: PANEL_SIZE is
        # what the window draws, this what the page lays out).
        self.panel_offset, self.panel_extent = (0, 0), None
        self.script = None
        self.failures = []
        self.timings = []
        self.visit_times = []
        self.narrow_times, self.fit_times = [], []
        # Whether a page reached is waited for on screen too (not only in the tree): the pass at the
        # narrowest panel reads the page's layout, which waits for that itself.
        self.screen_waits = True
        self.peak = (0.0, 0.0)
        self.app = None

    # -- life cycle

    def start(self):
        global SHAPES
        SHAPES = SHAPES or Shapes()
        WINDOW["id"] = None
        # The page's inspector, on a port of its own for each start, to read the page's layout.
        port = add_inspector(self.env)
        if self.script is not None:
            self.script.close()
        self.script = PageScript(port, timeout=START_BOUND_S)
        self.app = App(self.binary, self.env)
        def shown():  # a loaded machine may take a while to start WebKit
            window = notch_window(self.app.process.pid)
            return window if window and window_info(window)["mapped"] else None
        window = wait_for("the notch window to be shown", shown, timeout=START_BOUND_S, interval=0.2)
        info = window_info(window)
        self.window = window
        self.origin = (info["x"], info["y"])
        WINDOW["id"], WINDOW["origin"] = int(window, 0), self.origin
        self.page = Page(self.app.process.pid)
        self.pane_region = None
        self.where = "Home"  # the page the panel opens on
        self.open_panel()

    def restart(self):
        if self.app:
            self.app.stop()
        self.start()

    def stop(self):
        if self.script is not None:
            self.script.close()
        if self.app:
            self.app.stop()

    def shape(self):
        return SHAPES.drawn_size(int(self.window, 0))

    def open_panel(self):
        """The pointer comes onto the pill from below and rests there; the host reports the hover.
        The window is looked up at every try: on a loaded machine it may be placed only after it
        was first shown."""
        def opened():
            info = window_info(self.window)
            self.origin = (info["x"], info["y"])
            WINDOW["origin"] = self.origin
            cx, top = self.origin[0] + self.panel_offset[0] + self.panel_size()[0] // 2, self.origin[1] + 14
            x("xdotool", "mousemove", str(cx), str(top + 300))
            time.sleep(0.2)
            x("xdotool", "mousemove", str(cx), str(top))
            return wait_quietly(lambda: self.shape() == PANEL_SIZE, 3.0)
        try:
            wait_for("the panel to open under the pointer", opened, timeout=START_BOUND_S, interval=0.1)
        except Failure as failure:
            info = window_info(self.window)
            raise Failure(f"{failure} (window at {info['x']},{info['y']} {info['width']}x{info['height']}, "
                          f"drawn {self.shape()}, pointer {x('xdotool', 'getmouselocation').strip()})") from None
        # A click on the page title (the deck's clock) gives the panel the keyboard for Escape and
        # Ctrl+Space, and clicks nothing: the title bar's middle holds Lock and Sleep. Ctrl+Space
        # pins the panel, so the pointer may leave.
        pointer_to(self.origin[0] + self.panel_offset[0] + 40, self.origin[1] + 24, "the open panel")
        x("xdotool", "click", "1")
        x("xdotool", "key", "ctrl+space")
        self.wait_panel_drawn()

    def wait_panel_drawn(self):
        """Until the open panel is on screen to its far ends: its tray (the deck's live column) and
        its Close button are drawn where the tree places them, which a panel still growing leaves
        empty (it grows down from a top dock, sideways from a side one). What the screen shows next
        is then the page in the panel, not the panel opening."""
        far_ends = [lambda n: role(n) == "landmark" and name(n) in ("Quorvel tools", "At a glance"),
                    lambda n: role(n) == "push button" and name(n) == "Close panel"]
        def drawn(pred):
            node = self.page.node(pred)
            if node is None:
                return False
            box = settled_extents(node)
            return box[2] > 0 and box[3] > 0 and measure(grab(box))[0] >= FAR_END_PAINTED
        if wait_quietly(lambda: all(drawn(pred) for pred in far_ends), PAINT_BOUND_S, interval=0.1):
            return
        save_shot(self.screen(), os.path.join(self.shots, "failed-panel-drawn.png"))
        if self.shape() != PANEL_SIZE:
            raise Failure(f"the panel closed before it was drawn to its tray and its Close button (drawn {self.shape()})")
        # Told apart for the record: a panel drawn late, or one whose frame never reaches the screen.
        black, since = black_share(grab(self.panel_region()))[0], time.monotonic()
        later = wait_quietly(lambda: all(drawn(pred) for pred in far_ends), LATE_BOUND_S, interval=0.5)
        raise Failure(f"the open panel is not drawn to its tray and its Close button within {PAINT_BOUND_S:.0f} s "
                      f"({black * 100:.0f} % of it pure black; "
                      + (f"drawn {PAINT_BOUND_S + time.monotonic() - since:.0f} s after it opened)" if later else
                         f"not drawn {PAINT_BOUND_S + LATE_BOUND_S:.0f} s after it opened either, "
                         f"{black_share(grab(self.panel_region()))[0] * 100:.0f} % pure black)"))

    def pane(self):
        """The page area: the panel without its title bar and tray, or, in the deck look, without
        its live column and tabs. Found once per look and start; on a panel of another size than
        the default, as the page lays out its body."""
        if self.pane_region is None and self.panel_extent is not None:
            body = "(() => { const r = document.querySelector('.layer-expanded .deck-body, .layer-expanded .expanded-body')" \
                   ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); })()"
            try:
                left, top, width, height = self.script.evaluate(body)
            except ScriptError as error:
                raise Failure(f"the page's body could not be read: {error}") from None
            self.pane_region = (self.origin[0] + left, self.origin[1] + top, width, height)
        if self.pane_region is None:
            left, top, width, height = self.panel_region()
            if self.look == "Deck":
                glance = wait_for("the deck's live column", lambda: self.page.node(
                    lambda n: role(n) == "landmark" and name(n) == "At a glance"))
                gx, _, gw, _ = extents(glance)
                inner = gx + gw + 12
                self.pane_region = (inner, top + 52, left + width - inner - 12, height - 52 - 12)
            else:
                self.pane_region = (left + 12, top + 50, width - 24, height - 50 - 56)
        return self.pane_region

    # -- checks

    def on_page(self, label):
        """Whether the panel shows `label` now, as the accessibility tree tells: the title bar's
        title (the deck's selected tab) for a tool, the back button for a settings page, the list
        of settings pages for "Settings"."""
        if label == "Settings":
            return self.page.node(lambda n: role(n) == "push button" and name(n).startswith("Appearance ")) is not None
        if label.startswith("Settings > "):
            page = label[len("Settings > "):].split(" (")[0]
            return self.page.button(page, roles=("push button",)) is not None
        if self.look == "Deck":
            tab = "Start" if label == "Home" else label
            node = self.page.node(lambda n: role(n) == "page tab" and name(n) == tab)
            return node is not None and has_state(node, Atspi.StateType.SELECTED)
        strip = self.page.node(lambda n: role(n) == "panel" and name(n) == "Quick actions")
        bar = strip.get_parent() if strip is not None else None
        # On the left dock the tray column comes first: its icons lead the text as embedded objects.
        return bar is not None and text_of(bar, 120).lstrip("\ufffc\n").startswith(label + "\n")

    def check_paint(self, title, label):
        """The page is the one asked for and paints something other than an empty pane, in two
        looks 150 ms apart, within the bound."""
        started = time.monotonic()
        region = self.pane()
        seen = []
        def painted():
            if not self.on_page(label):
                seen.clear()
                return None
            share = measure(grab(region))[0]
            seen.append((time.monotonic(), share))
            while len(seen) > 1 and seen[-1][0] - seen[1][0] >= 0.15:
                seen.pop(0)
            steady = len(seen) >= 2 and seen[-1][0] - seen[0][0] >= 0.15
            return share if steady and all(s >= MIN_PAINTED for _, s in seen) else None
        try:
            share = wait_for(f"{title} to paint", painted, timeout=PAINT_BOUND_S, interval=0.1)
        except Failure:
            if not self.on_page(label):
                raise Failure(f"{title}: the panel did not show the page within {PAINT_BOUND_S:.0f} s")
            share = measure(grab(region))[0]
            if share >= MIN_PAINTED:
                raise Failure(f"{title}: the page painted only after {PAINT_BOUND_S:.0f} s")
            raise Failure(f"{title}: the pane stayed blank for {PAINT_BOUND_S:.0f} s "
                          f"({share * 100:.2f} % painted, needs {MIN_PAINTED * 100:.2f} %)")
        content = CONTENT.get(label.split(" (")[0])
        if content is not None:
            missing = None
            def drawn():
                nonlocal missing
                missing = content(self)
                return missing is None
            if not wait_quietly(drawn, max(1.0, PAINT_BOUND_S - (time.monotonic() - started)), interval=0.2):
                raise Failure(f"{title}: the page's own content is not drawn within {PAINT_BOUND_S:.0f} s: {missing}")
        self.timings.append((title, time.monotonic() - started))
        print(f"{title}: painted {share * 100:.2f} % in {self.timings[-1][1]:.2f} s", flush=True)

    def check_bridge(self, label):
        x("xdotool", "key", "Escape")
        check(wait_quietly(lambda: self.shape() not in (None, PANEL_SIZE), BRIDGE_BOUND_S),
              f"{label}: Escape did not bring the window down to the pill (shape {self.shape()})")
        # With the panel closed the keyboard is the user's window's again, so the panel comes back
        # as a user brings it: the pointer onto the pill, a click for the keyboard and Ctrl+Space to
        # pin it (the rest of the walk needs it pinned: the pointer leaves it for its clicks).
        self.open_panel()

    def check_memory(self, label):
        pid = self.app.process.pid
        web = web_process(pid)
        host_mb, web_mb = rss_mb(pid), rss_mb(web) if web else 0.0
        self.peak = (max(self.peak[0], host_mb), max(self.peak[1], web_mb))
        check(host_mb <= HOST_RSS_BOUND_MB, f"{label}: the host holds {host_mb:.0f} MB (bound {HOST_RSS_BOUND_MB})")
        check(web_mb <= WEB_RSS_BOUND_MB, f"{label}: the web process holds {web_mb:.0f} MB (bound {WEB_RSS_BOUND_MB})")

    def fit_faults(self):
        """What of the open panel does not fit its place, as the page lays it out (ui/e2e/fit.mjs)."""
        with open(FIT_SCRIPT) as source:
            body = source.read().replace("export function", "function")
        try:
            return self.script.evaluate(f"(() => {{ {body}\n return fitFaults(); }})()")
        except ScriptError as error:
            raise Failure(f"the page's layout could not be read: {error}") from None

    def check_fit(self, title, settled=False):
        """Every text of the page whole or ellipsized, on one line where one line is meant, inside
        its card and clear of the scroll bars; the list boxes' choices clear of their chevrons.
        Read until two readings FIT_SETTLE_S apart agree (a page's answers arrive after it is drawn),
        within the paint bound; on a page `settled` on screen already, one reading without a fault
        is enough. A page that does not fit is a failure of the walk, not of the program: the walk
        goes on without starting it again."""
        started = time.monotonic()
        deadline = started + PAINT_BOUND_S
        faults = self.fit_faults()
        while not (settled and not faults):
            time.sleep(FIT_SETTLE_S)
            again = self.fit_faults()
            if again == faults or time.monotonic() > deadline:
                break
            faults = again
        self.fit_times.append(time.monotonic() - started)
        if faults:
            shown = "; ".join(faults[:12]) + (f"; and {len(faults) - 12} more" if len(faults) > 12 else "")
            self.failures.append(f"{title}: does not fit: {shown}")
            print(f"FAIL {self.failures[-1]}", file=sys.stderr, flush=True)

    def visit(self, look, label, go, after=None, again=False):
        """Runs `go` (the clicks that reach the page), checks the page and saves its screenshot,
        then runs `after` on it. A failure is kept and the program started again.

        An accessibility call left unanswered past its timeout is told apart first: on a machine
        too busy to run the program (a page starting its camera beside a loaded test run) the tree
        answers again later, and the page is visited once more; a tree that stays silent for
        START_BOUND_S is a failure."""
        title = f"{look} / {label}"
        started = time.monotonic()
        shot = os.path.join(self.shots, slug(f"{look}-{label}") + ".png")
        try:
            check(self.app.alive(), "the program is not running")
            go()
            try:
                self.check_paint(title, label)
                self.check_fit(title, settled=True)
            finally:
                save_shot(self.panel_region(), shot)
            if after:
                after()
            self.check_bridge(title)
            self.check_memory(title)
            self.visit_times.append(time.monotonic() - started)
            return True
        except (Failure, GLib.Error) as failure:
            visit_again, failure = self.busy_or_silent(title, str(failure), again)
            if visit_again:
                return self.visit(look, label, go, after, again=True)
            pid = self.app.process.pid
            web = web_process(pid)
            memory = f" [host {rss_mb(pid):.0f} MB, web process {rss_mb(web) if web else 0:.0f} MB]"
            self.failures.append((failure if failure.startswith(title) else f"{title}: {failure}") + memory)
            print(f"FAIL {self.failures[-1]}", file=sys.stderr, flush=True)
            save_shot(self.screen(), os.path.join(self.shots, "failed-" + slug(title) + ".png"))
            self.restart()
            return False

    def busy_or_silent(self, title, failure, again):
        """(whether to visit the page once more, the failure's text) for a visit that failed with
        `failure`: an accessibility call left unanswered, with the tree answering again within
        START_BOUND_S, was a busy machine (visited again, once); a tree silent that long is said."""
        if UNANSWERED not in failure or not self.app.alive():
            return False, failure
        waited = self.tree_answers_within(START_BOUND_S)
        if waited is None:
            return False, failure + f"; the accessibility tree did not answer for {START_BOUND_S:.0f} s after"
        if again:
            return False, failure
        print(f"{title}: an accessibility call went unanswered (a busy machine: the tree answered again "
              f"{waited:.1f} s later); visited again", flush=True)
        return True, failure

    def tree_answers_within(self, bound):
        """Seconds until the program's accessibility tree (its window and the page's document)
        answers a call again, or None when it has not within `bound`."""
        started = time.monotonic()
        while time.monotonic() - started < bound:
            try:
                self.page.app.get_child_count()
                if self.page.doc is not None:
                    self.page.doc.get_child_count()
                return time.monotonic() - started
            except GLib.Error:
                time.sleep(0.5)
        return None

    # -- navigation

    def go_to(self, label, press):
        """Makes `press` (a click that returns the box it was aimed at) to reach the page `label`,
        and returns once the page is in the accessibility tree and on screen, so what is read next
        is read from that page. A press the page demonstrably missed (the tree still shows the page
        it was made on) counts as a failure and is made once more, so the rest is still judged."""
        if self.on_page(label):
            return
        # A toast line that goes between the aim and the press moves the page under the pointer.
        check(wait_quietly(lambda: not self.toast_shown(), self.toast_bound_s), "a toast line stays over the page")
        came_from, region = self.where, self.pane()
        before = grab(region) if self.screen_waits else None
        pressed = press()
        if not wait_quietly(lambda: self.on_page(label), PAINT_BOUND_S, interval=0.1):
            check(self.on_page(came_from), f"a press for {label} left the panel neither on it nor on {came_from} "
                                           f"within {PAINT_BOUND_S:.0f} s")
            save_shot(self.screen(), os.path.join(self.shots, "missed-" + slug(label) + ".png"))
            self.missed_press(f"a press for {label} did not reach the page: it still showed {came_from} after "
                              f"{PAINT_BOUND_S:.0f} s (pressed at {pressed}; {press_landing(pressed)}; the screen is "
                              f"missed-{slug(label)}.png); pressed again")
            pressed = press()
            check(wait_quietly(lambda: self.on_page(label), PAINT_BOUND_S, interval=0.1),
                  f"two presses for {label} did not reach the page")
        self.where = label
        if self.screen_waits:
            left, top = region[:2]
            self.wait_on_screen(label, region, before, (pressed[0] - left, pressed[1] - top) + tuple(pressed[2:]))

    def wait_on_screen(self, label, region, before, masked):
        """Until the region (the pane) shows something else than `before` and holds still; the
        pressed control (`masked`) may change meanwhile by itself (hover, press).

        A machine too busy to draw the page in time is told from a page whose frames never reach the
        screen by the page's own frames: once the bound has passed with the old pane still shown,
        the page is asked for two animation frames, and the screen then has the bound again from
        those frames. (What the page has drawn reaches the screen after its next frame or two.)"""
        deadline = time.monotonic() + PAINT_BOUND_S
        since = None  # when the frame now shown came, and its pixels
        frames_after = None  # how long after the bound the page's own frames came, once asked
        while True:
            now, shown = time.monotonic(), grab(region)
            if changed_share(before, shown, masked) < NEW_PAGE_SHARE:
                since = None
            elif since is None or changed_share(since[1], shown) >= NEW_PAGE_SHARE:
                since = (now, shown)
            elif now - since[0] >= SETTLE_S:
                if frames_after is not None:
                    print(f"{label}: drawn late, on a busy machine: the page's own frames came "
                          f"{PAINT_BOUND_S + frames_after:.1f} s after the press", flush=True)
                return
            if now > deadline and since is None and frames_after is None:
                frames_after = self.page_frames_after()
                if frames_after is not None:
                    deadline = time.monotonic() + PAINT_BOUND_S
                    continue
            if now > deadline:
                name = "unpainted-" + slug(label)
                save_shot(self.screen(), os.path.join(self.shots, name + ".png"))
                before.savev(os.path.join(self.shots, name + "-before.png"), "png", [], [])
                if since is not None:
                    record = ""
                elif frames_after is None:
                    record = f"; the page drew no frame in the {START_BOUND_S:.0f} s after either"
                else:
                    record = (f"; the page drew two frames {frames_after:.1f} s after that, and the screen did "
                              f"not show them within {PAINT_BOUND_S:.0f} s")
                raise Failure(f"{label} is in the accessibility tree, but the screen "
                              f"{'still shows what came before' if since is None else 'does not hold still'} "
                              f"after {PAINT_BOUND_S:.0f} s (the screen is {name}.png, the pane before the press "
                              f"{name}-before.png{record})")
            time.sleep(0.05)

    def page_frames_after(self):
        """Seconds until the page has run two animation frames from now, or None when it ran none
        within START_BOUND_S."""
        started = time.monotonic()
        try:
            self.script.evaluate("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))")
        except (ScriptError, OSError):
            return None
        return time.monotonic() - started

    def missed_press(self, message):
        self.failures.append(message)
        print(f"FAIL {message}", file=sys.stderr, flush=True)

    def go_tool(self, look, tool):
        page = self.page
        if look == "Deck":
            self.go_to("Home", lambda: click_named(page, "Start", roles=("page tab",)))
            if tool != "Home":
                self.go_to(tool, lambda: click_named(page, tool, starts=True, pane=self.pane()))
        elif tool in TITLE_BAR_TOOLS:
            self.go_to(tool, lambda: click_named(page, tool))
        else:
            def press():
                tray = wait_for("the tray", lambda: page.node(lambda n: role(n) == "landmark" and name(n) == "Quorvel tools"))
                return click(wait_for(f"the tray button {tool!r}",
                                      lambda: find(tray, lambda n: name(n) == tool and role(n) == "push button")))
            self.go_to(tool, press)

    def go_settings_page(self, label):
        self.go_to("Settings", lambda: click_named(self.page, "Settings", roles=("push button",)))
        self.go_to(f"Settings > {label}", lambda: click_named(self.page, label, starts=True, pane=self.pane()))

    def choose_option(self, label):
        """Presses the option `label` of a choice on the page shown (a look, a size, a dock) and
        returns once the tree has it chosen and the screen shows the option chosen before let go."""
        option = wait_for(f"the option {label!r}", lambda: self.page.button(label, roles=("toggle button",)),
                          timeout=PAINT_BOUND_S, interval=0.2)
        if has_state(option, Atspi.StateType.PRESSED):
            return
        chosen = [n for n in children(option.get_parent()) if has_state(n, Atspi.StateType.PRESSED)]
        region = extents(chosen[0]) if chosen else None
        before = grab(region) if region else None
        self.click_still(option)
        wait_for(f"{label!r} to be chosen", lambda: has_state(self.page.button(label, roles=("toggle button",)),
                                                                 Atspi.StateType.PRESSED), timeout=PAINT_BOUND_S)
        if region:
            self.wait_on_screen(f"{label!r} chosen", region, before, None)

    # -- the walk

    def walk_look(self, look):
        for tool in os.environ.get("WALK_TOOLS", ",".join(TOOLS)).split(","):
            after = None
            if tool == "Units":
                after = lambda: self.converter_shots(look)  # noqa: E731
            elif tool == "File Tray" and look == "Classic":
                after = self.image_export
            elif tool == "Notifications" and look == "Classic":
                after = self.notice_refusal
            self.visit(look, tool, lambda: self.go_tool(look, tool), after)
        for label in os.environ.get("WALK_SETTINGS", ",".join(SETTINGS)).split(","):
            after = self.usage_export if label == "Privacy" and look == "Classic" else None
            self.visit(look, f"Settings > {label}", lambda: self.go_settings_page(label), after)

    def fit_visit(self, look, label, go, again=False):
        """At the narrowest panel: reaches the page as `visit` does, reads its layout and saves its
        screenshot; the program's own checks (paint, keys, memory) were made at the widest."""
        title = f"{look} / {label} at {self.panel_size()[0]} px"
        started = time.monotonic()
        try:
            check(self.app.alive(), "the program is not running")
            go()
            try:
                self.wait_filled(title, label)
                self.check_fit(title)
            finally:
                save_shot(self.panel_region(), os.path.join(self.shots, slug(f"{look}-{self.panel_size()[0]}-{label}") + ".png"))
            self.narrow_times.append(time.monotonic() - started)
        except (Failure, GLib.Error) as failure:
            visit_again, failure = self.busy_or_silent(title, str(failure), again)
            if visit_again:
                return self.fit_visit(look, label, go, again=True)
            self.failures.append(f"{title}: {failure}")
            print(f"FAIL {self.failures[-1]}", file=sys.stderr, flush=True)
            save_shot(self.screen(), os.path.join(self.shots, "failed-" + slug(title) + ".png"))
            self.restart()

    def wait_filled(self, title, label):
        """Until the page shows what it was given (FILLED, and its own content where CONTENT has a
        probe), so that its layout is read with the seeded rows and cards in it."""
        selector, content = FILLED.get(label), CONTENT.get(label)
        missing = None
        def filled():
            nonlocal missing
            if selector is not None:
                try:
                    found = self.script.evaluate(f"!!document.querySelector({json.dumps('.layer-expanded ' + selector)})")
                except ScriptError as error:
                    raise Failure(f"the page could not be read: {error}") from None
                if not found:
                    missing = f"no {selector}"
                    return False
            missing = content(self) if content is not None else None
            return missing is None
        if not wait_quietly(filled, PAINT_BOUND_S, interval=0.2):
            raise Failure(f"{title}: the page did not show what it was given within {PAINT_BOUND_S:.0f} s: {missing}")

    def resize(self, island, width):
        """Chooses the island size and the width in Settings > Appearance and returns once the
        panel is open at its new size: the page's box for it and the window's shape hold still."""
        global PANEL_SIZE
        self.go_settings_page("Appearance")
        self.choose_option(island)
        self.choose_option(width)
        box = "(() => { const r = document.querySelector('.notch').getBoundingClientRect(); " \
              "return [r.left, r.top, r.width, r.height].map(Math.round); })()"
        seen = []
        def settled():  # the panel eases to its size
            try:
                seen.append((tuple(self.script.evaluate(box)), self.shape()))
            except ScriptError as error:
                raise Failure(f"the page's box could not be read: {error}") from None
            time.sleep(FIT_SETTLE_S)
            return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][1] is not None
        wait_for(f"the panel to take the {island} {width} size", settled, timeout=PAINT_BOUND_S, interval=0)
        (left, top, w, h), drawn = seen[-1]
        PANEL_SIZE, self.pane_region = drawn, None
        self.panel_offset, self.panel_extent = (left, top), ((w, h) if (w, h) != drawn else None)

    def walk_narrow(self, look):
        """Every page again at the narrowest panel, then the widest chosen again."""
        def narrowest():
            self.resize(*NARROWEST)
        self.visit(look, "Settings > Appearance (narrowest panel chosen)", narrowest)
        self.screen_waits = False
        try:
            for tool in os.environ.get("WALK_TOOLS", ",".join(TOOLS)).split(","):
                self.fit_visit(look, tool, lambda: self.go_tool(look, tool))
            for label in os.environ.get("WALK_SETTINGS", ",".join(SETTINGS)).split(","):
                self.fit_visit(look, f"Settings > {label}", lambda: self.go_settings_page(label))
        finally:
            self.screen_waits = True
        def widest():
            self.resize(*WIDEST)
        self.visit(look, "Settings > Appearance (widest panel chosen)", widest)

    def screen(self):
        return (0, 0) + tuple(int(v) for v in x("xdotool", "getdisplaygeometry").split())

    def panel_size(self):
        return self.panel_extent or PANEL_SIZE

    def panel_region(self):
        return (self.origin[0] + self.panel_offset[0], self.origin[1] + self.panel_offset[1]) + tuple(self.panel_size())

    def switch_look(self, look):
        def go():
            self.go_settings_page("Appearance")
            self.choose_option(look)
            self.look, self.pane_region = look, None
        self.visit(look, "Settings > Appearance (look chosen)", go)

    def run(self):
        self.start()
        for look in os.environ.get("WALK_LOOKS", ",".join(LOOKS)).split(","):
            if look != "Classic":
                self.switch_look(look)
            self.walk_look(look)
            self.walk_narrow(look)

    # -- exports and screenshots

    def converter_shots(self, look):
        """The converter's From select drawn open by WebKit (a popup window of its own), then closed."""
        screen = self.screen()
        select = wait_for("the From select", lambda: self.page.node(
            lambda n: role(n) == "combo box" and name(n) == "From unit"))
        before = popups()
        self.click_still(select)
        check(wait_quietly(lambda: len(popups()) > len(before), PAINT_BOUND_S), "the select did not open")
        time.sleep(0.5)  # its menu is drawn
        save_shot(screen, os.path.join(self.shots, f"{look.lower()}-converter-select-open.png"))
        x("xdotool", "key", "Escape")  # taken by the select's menu, not the page
        check(wait_quietly(lambda: len(popups()) == len(before), PAINT_BOUND_S), "the select did not close")
        time.sleep(0.2)
        save_shot(self.panel_region(), os.path.join(self.shots, f"{look.lower()}-converter-select-closed.png"))
        check(self.shape() == PANEL_SIZE, "closing the select closed the panel")

    def wait_download(self, file_name):
        path = os.path.join(self.downloads, file_name)
        wait_for(f"{file_name} in the download folder", lambda: os.path.exists(path), timeout=PAINT_BOUND_S)
        with open(path, "rb") as saved:
            return saved.read()

    def usage_export(self):
        """CSV and JSON from the Privacy page, byte for byte what the host's export gives."""
        self.click_named_still("Pause tracking", roles=("toggle button",))  # nothing changes under the export
        time.sleep(0.5)
        for kind in ("csv", "json"):
            self.click_named_still(kind.upper(), roles=("push button",))
            saved = self.wait_download(f"quorvel-usage.{kind}")
            reply = subprocess.run([self.invoke, "usage_export", json.dumps({"kind": kind})], env=self.env,
                                   capture_output=True, text=True, timeout=30)
            check(reply.returncode == 0, f"quorvel-invoke usage_export: {reply.stderr}")
            expected = json.loads(reply.stdout).encode()
            check(saved == expected, f"quorvel-usage.{kind} holds {saved[:200]!r}, the export gives {expected[:200]!r}")
        check(saved.startswith(b"[") or saved == b"[]", "the JSON export is not a list")

    def page_shows(self, text):
        doc = self.page.document()
        return doc is not None and find(doc, lambda n: text in name(n) or text in text_of(n, 400), max_depth=24) is not None

    def notice_refusal(self):
        """A dismissal while another process holds the notices database: the host refuses it, the
        notice is listed again and a notice of the program's own gives the reason."""
        wait_for("the recorded notice", lambda: self.page_shows(NOTICE_BODY), timeout=PAINT_BOUND_S)
        holder = sqlite3.connect(self.notice_db, isolation_level=None, timeout=10)
        holder.execute("BEGIN EXCLUSIVE")
        try:
            self.click_named_still("Dismiss", roles=("push button",))
            wait_for("the refusal's notice", lambda: self.page_shows(NOTICE_REFUSAL), timeout=PAINT_BOUND_S)
            check(wait_quietly(lambda: self.page_shows(NOTICE_BODY), PAINT_BOUND_S), "the refused notice is not listed")
            save_shot(self.panel_region(), os.path.join(self.shots, "classic-notifications-refused.png"))
        finally:
            holder.execute("ROLLBACK")
            holder.close()

    # How long a toast line may stay over the page.
    toast_bound_s = PAINT_BOUND_S

    def toast_shown(self):
        """Whether a toast line shows above the page (a picked file's "Stashed ...", a save's
        "Saved ...", a "Couldn't save ..."): it pushes the page down while it shows and moves it
        back up when it goes. Read from the page itself: the same words in a listed notification
        are no toast."""
        try:
            return bool(self.script.evaluate("!!document.querySelector('.layer-expanded .panel-toast')"))
        except ScriptError as error:
            raise Failure(f"the page could not be read: {error}") from None

    def click_still(self, node):
        """A click on `node` once no toast line is about to move it: a toast goes 3.6 s after it
        came and takes the page up by its height (more than a button's), so a press aimed while it
        shows and made after it went lands below the button and nothing answers it."""
        check(wait_quietly(lambda: not self.toast_shown(), self.toast_bound_s), "a toast line stays over the page")
        return click(node, self.pane())

    def click_named_still(self, label, starts=False, roles=("push button", "toggle button", "page tab")):
        """click_named in the pane, once no toast line is about to move it."""
        return self.click_still(wait_for(f"the button {label!r}", lambda: self.page.button(label, starts, roles),
                                         timeout=PAINT_BOUND_S, interval=0.2))

    def chooser_location(self):
        """The text of the file chooser's focused text field (its location field once Ctrl+L opened
        it), or None while none has the focus."""
        dialog = find(self.page.app, lambda n: name(n) == "Add to File Tray" and role(n) in ("file chooser", "dialog"),
                      max_depth=3)
        if dialog is None:
            return None
        field = find(dialog, lambda n: role(n) == "text" and has_state(n, Atspi.StateType.FOCUSED), max_depth=20)
        return text_of(field, 1000) if field is not None else None

    def image_export(self):
        """An image picked through the file chooser, converted and downloaded as PNG: the saved file
        shows the same pixels."""
        self.click_named_still("Browse", starts=True, roles=("push button",))
        dialog = wait_for("the file chooser", lambda: x("xdotool", "search", "--name", "^Add to File Tray$").split(),
                          timeout=PAINT_BOUND_S)[0]
        x("xdotool", "windowactivate", "--sync", dialog)

        def typed():  # the path in the location field, read back: keys typed before it opened go elsewhere
            x("xdotool", "key", "ctrl+l")
            if not wait_quietly(lambda: self.chooser_location() is not None, PAINT_BOUND_S / 4):
                return False
            x("xdotool", "key", "ctrl+a")
            x("xdotool", "type", "--delay", "20", self.image)
            return wait_quietly(lambda: self.chooser_location() == self.image, PAINT_BOUND_S / 4)
        check(any(typed() for _ in range(3)), f"the file chooser's location field does not show {self.image}")
        chooser_open = lambda: x("xdotool", "search", "--name", "^Add to File Tray$").strip()  # noqa: E731
        for _ in range(2):  # a Return can go to the field's completion first
            x("xdotool", "key", "Return")
            if wait_quietly(lambda: not chooser_open(), PAINT_BOUND_S / 2):
                break
        check(not chooser_open(), "the file chooser did not take the file")
        self.click_still(wait_for("the button 'Convert'", lambda: self.page.button("Convert", roles=("push button",)),
                                  timeout=PAINT_BOUND_S))
        download = wait_for("the Download button to be ready", lambda: (lambda n: n if n is not None and has_state(n, Atspi.StateType.ENABLED) else None)(
            self.page.button("Download", roles=("push button",))), timeout=PAINT_BOUND_S)
        self.click_still(download)
        saved = self.wait_download("holiday-qv.png")
        check(saved.startswith(b"\x89PNG\r\n\x1a\n"), f"holiday-qv.png is not a PNG: {saved[:16]!r}")
        check(pixels(os.path.join(self.downloads, "holiday-qv.png")) == pixels(self.image),
              "holiday-qv.png does not show the picked image's pixels")

def seed_usage(env, app=USAGE_APP):
    """One application (id, name, category, seconds) with screen time today (and tomorrow) in the
    program's own usage database, as an earlier run would have left it (the tables as the program
    creates them)."""
    import datetime
    folder = os.path.join(env["APPDATA"], "Quorvel")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    db = sqlite3.connect(os.path.join(folder, "usage.db"))
    db.executescript("""
        CREATE TABLE apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, process_name TEXT NOT NULL, executable_path TEXT,
                           category TEXT NOT NULL, category_override TEXT, hidden INTEGER NOT NULL DEFAULT 0,
                           created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
        CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, app_id TEXT NOT NULL, started_at INTEGER NOT NULL,
                               ended_at INTEGER NOT NULL, duration_seconds INTEGER NOT NULL, focus_id INTEGER,
                               day TEXT NOT NULL);
        CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);""")
    app_id, app_name, category, seconds = app
    now = int(time.time())
    db.execute("INSERT INTO apps VALUES (?, ?, ?, '', ?, NULL, 0, ?, ?)", (app_id, app_name, app_id, category, now, now))
    # The same use on the next day too: a run that goes past midnight finds the page on a new day,
    # and that page must still have the application to show.
    today = datetime.date.fromtimestamp(now - 5)
    db.executemany("INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, focus_id, day) "
                   "VALUES (?, ?, ?, ?, NULL, ?)",
                   [(app_id, now - seconds - 5 + 86400 * n, now - 5 + 86400 * n, seconds,
                     (today + datetime.timedelta(days=n)).isoformat()) for n in (0, 1)])
    db.commit()
    db.close()


# Holds the desktop's clipboard with a text until it is ended, as an application that copied it does.
CLIPBOARD_OWNER = """
import sys, gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
print("held", flush=True)
Gtk.main()
"""


def hold_clipboard(text):
    owner = subprocess.Popen([sys.executable, "-c", CLIPBOARD_OWNER, text], stdout=subprocess.PIPE, text=True)
    if owner.stdout.readline().strip() != "held":
        owner.kill()
        owner.wait()
        raise Failure("the clipboard could not be taken")
    return owner


def seed_notice(folder):
    """One toast recorded by an earlier run, in the program's own notices database."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, "wpndatabase.db")
    db = sqlite3.connect(path)
    db.executescript("""
        CREATE TABLE NotificationHandler (RecordId INTEGER PRIMARY KEY, PrimaryId TEXT NOT NULL UNIQUE);
        CREATE TABLE Notification (Id INTEGER PRIMARY KEY AUTOINCREMENT, HandlerId INTEGER, Type TEXT NOT NULL,
                                   Payload BLOB, ArrivalTime INTEGER);
        PRAGMA user_version = 1;
        INSERT INTO NotificationHandler VALUES (1, 'Mail');""")
    payload = ('<toast><visual><binding template="ToastGeneric"><text>' + NOTICE_BODY +
               '</text></binding></visual></toast>').encode()
    filetime = (int(time.time() * 1000) + 11644473600000) * 10000
    db.execute("INSERT INTO Notification VALUES (1, 1, 'toast', ?, ?)", (payload, filetime))
    db.commit()
    db.close()
    return path


# ---- each page's own content --------------------------------------------------------------------

def colourful(node, least=12, region=None):
    """Whether the node's box (or the region) holds pictures (emoji glyphs: many distinct colours),
    not empty tiles or lines of grey text."""
    left, top, width, height = region or extents(node)
    if width <= 0 or height <= 0:
        return False
    pixbuf = grab((left, top, width, height))
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    seen = set()
    for row in range(height):
        for col in range(width):
            r, g, b = data[row * stride + col * n:row * stride + col * n + 3]
            if max(r, g, b) - min(r, g, b) > 40:  # saturated: the panel's own greys are not
                seen.add((r >> 3, g >> 3, b >> 3))
    return len(seen) >= least


def emoji_content(walk):
    """The Emoji page draws its glyphs from the sprite sheet: the Recent row, the category tabs and
    the grid each show pictures. None when they do, else what is missing."""
    doc = walk.page.document()
    tabs = find(doc, lambda n: role(n) == "page tab list" and name(n) == "Emoji categories") if doc else None
    if tabs is None:
        return "no category tabs"
    tab_list = [t for t in children(tabs) if role(t) == "page tab"]
    if sum(colourful(t) for t in tab_list) < 6:
        return f"category tabs without glyphs ({len(tab_list)} tabs)"
    recent = find(doc, lambda n: role(n) == "push button" and name(n).startswith("Copy "), max_depth=12)
    row = recent.get_parent() if recent is not None else None
    buttons = [b for b in children(row) if name(b).startswith("Copy ")][:6] if row is not None else []
    if sum(colourful(b) for b in buttons) < 4:
        return f"the Recent row without glyphs ({len(buttons)} buttons)"
    # The grid's first row, under the tabs (its hundreds of cells are too many to ask for one by one).
    pane_left, _, pane_width, _ = walk.pane()
    _, tabs_top, _, tabs_height = extents(tabs)
    if not colourful(None, least=60, region=(pane_left, tabs_top + tabs_height + 4, pane_width, 44)):
        return "the grid's first row without glyphs"
    return None


# Pages judged by their own content as well as by paint: each probe gives None when the page's
# content is drawn, else what is missing.
CONTENT = {"Emoji": emoji_content}

# What a page shows once the program's answers are in (the seeded screen time, the held copy, the
# token tools' tiles); at the narrowest panel its layout is read only then.
FILLED = {"Usage": ".usage-app", "Clipboard": ".clip-row", "Tokens": ".tok-tile"}


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except Exception:
        return False


def text_of(node, length=60):
    try:
        return Atspi.Text.get_text(node, 0, length) or ""
    except Exception:
        return ""


def popups():
    """The mapped override-redirect windows (menus and popups) on the screen."""
    found = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", x("xwininfo", "-root", "-children"), re.M):
        info = x("xwininfo", "-id", window)
        if "Override Redirect State: yes" in info and "Map State: IsViewable" in info:
            found.append(window)
    return found


def pixels(path):
    """The image's pixels as 8-bit RGBA."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def wait_quietly(probe, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if probe():
            return True
        time.sleep(interval)
    return bool(probe())


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, invoke, shots = sys.argv[1:]
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="quorvel-walk-") as root:
        walk = Walk(binary, invoke, shots, root)
        seed_usage(walk.env)
        clipboard = hold_clipboard(CLIP_TEXT)
        try:
            walk.run()
        except Failure as failure:
            walk.failures.append(f"the walk stopped: {failure}")
        finally:
            walk.stop()
            clipboard.kill()
            clipboard.wait()
        print(f"the walk took {time.monotonic() - started:.0f} s: "
              f"the narrowest panel's visits {sum(walk.narrow_times):.0f} s, its layout readings {sum(walk.fit_times):.0f} s")
    slowest = sorted(walk.timings, key=lambda t: -t[1])[:5]
    print(f"visited {len(walk.timings)} pages in {time.monotonic() - started:.0f} s; slowest to paint: "
          + ", ".join(f"{label} {seconds:.2f} s" for label, seconds in slowest))
    print(f"largest resident memory seen: host {walk.peak[0]:.0f} MB, web process {walk.peak[1]:.0f} MB")
    if walk.visit_times:
        print(f"a visit took {sum(walk.visit_times) / len(walk.visit_times):.2f} s on average, "
              f"{max(walk.visit_times):.2f} s at most")
    if walk.failures:
        for failure in walk.failures:
            print(f"FAIL {failure}", file=sys.stderr)
        return 1
    print("ok walk")
    return 0


if __name__ == "__main__":
    sys.exit(main())
