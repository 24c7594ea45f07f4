"""Nothing of the panel stays on screen once it has closed (run under scripts/with-desktop.sh).

usage: closed_notch_e2e.py CASE BINARY SHOTS_DIR
       with CASE one of: picom, xcompmgr, glass, picom-shadows, xcompmgr-shadows, corners, late-frame

picom, xcompmgr: with that compositor running, the pointer (XTest motion in small steps) opens the
panel three times and leaves it. After each closing the screen outside the pill is the desktop,
pixel for pixel, and the window read back is fully transparent there; the open panel's title bar
shows its name and buttons and the closed pill its text.

glass: without a compositor, in the deck look with "Transparent" on at 75 %, the panel below the
rows of the Behavior and then the Navigation settings page shows nothing of the longer Appearance
page shown before them, and is the deck's panel colour at its opacity over black (repaints blended
over earlier frames build it up to opaque); then the panel opens and closes three times and the
screen around the pill is the desktop. The pill shows its text and the open panel its title bar's
name and buttons (the window is cut to the notch here, and its page must still be drawn inside the cut).

picom-shadows, xcompmgr-shadows: with that compositor drawing shadows, the program is started
LAUNCHES times; after each start-up, and in the first also after each of three openings, the whole
screen outside the notch's outline is the desktop as the compositor drew it before the program
started, pixel for pixel: no shadow of the transparent window, no dark block behind it.

corners: without a compositor the window is cut to the outline the page draws: the closed pill's
lower corners and the open panel's lower corners show the desktop, the pill's shoulders and the
pixels just inside the corners the notch's body.

late-frame: under xcompmgr, the panel closes LATE_FRAME_CLOSINGS times while the window manager is
stopped, so its frame is cut to the pill only after the window is; once the window manager goes on,
the screen outside the pill is the desktop again.

Under a compositor, a panel area still on screen after a closing is waited on only while the X
server's own state shows it late (account_for_lag): the window manager's frame not cut yet, the
program not having answered a ping sent after that, or the compositor not having drawn a change made
after the answer.

Each case saves a screenshot of the closed notch after its three openings into SHOTS_DIR, and the
screen as it was when a check failed.
"""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import (App, Failure, check, desktop_process, private_env, wait_for, wait_until_shown,  # noqa: E402
                     window_info, x)
import wm_notch as wn  # noqa: E402
from wm_desktop import XRoot, XWindowAttributes  # noqa: E402
from wm_notch import Shot, differences  # noqa: E402

WINDOW_SIZE = (860, 680)
PANEL_SIZE = (860, 628)  # the open panel with the default island size and width
# What the closed notch may cover, in window coordinates: the pill (at most 340 wide) with the
# rounded corners beside it and the looks' shadow and glow.
PILL_ZONE = (430 - 220, 0, 440, 72)
# The deck's panel, rgb(15, 15, 14), at the glass opacity of 75 % but never below 86 %.
DECK_PANEL_ALPHA = 0.86
DECK_GLASS_OVER_BLACK = tuple(round(c * DECK_PANEL_ALPHA) for c in (15, 15, 14))
ROW_CONTROLS = ("toggle button", "switch", "check box", "push button", "grouping", "panel", "section")
COMPOSITORS = {
    "picom": ["picom", "--backend", "xrender", "--config", "/dev/null"],
    "xcompmgr": ["xcompmgr"],
    "picom-shadows": ["picom", "--backend", "xrender", "--config", "/dev/null", "-c"],
    "xcompmgr-shadows": ["xcompmgr", "-c"],
}
# xcompmgr kept a shadow of the transparent window in about a third of the starts.
LAUNCHES = 10
# The classic notch on the top dock: its body's colour and its shoulders.
BODY, SHOULDER = wn.BODY, wn.SHOULDER
# Closings made while the window manager is stopped (xcompmgr kept the frame's background outside the
# new cut in about two of five).
LATE_FRAME_CLOSINGS = 8
# How long a panel area left on screen is waited on while the X server shows it late: a bound against
# hangs only.
LAG_BOUND_S = 300
# The longest the window manager stays stopped, whatever the test waits on meanwhile.
WM_STOP_BOUND_S = 90

Gdk.init([])
STARTED = time.monotonic()


def step(text):
    """A line for the log at each step, with the time since the start: a run that ran out of time
    shows how far it came and where it slowed."""
    print(f"[{time.monotonic() - STARTED:6.1f} s] {text}", flush=True)


# ---- the screen ---------------------------------------------------------------------------------

def screen_region():
    return (0, 0) + tuple(int(v) for v in x("xdotool", "getdisplaygeometry").split())


def distinct_colours(shot):
    width = shot.width * shot.channels
    return {shot.row(y)[i:i + 3] for y in range(shot.height) for i in range(0, width, shot.channels)}


def settled(region, skip=None):
    """The screen at `region` once it has held still for a second: the panel's closing, its fades and
    the window's repaints are over. What lies in `skip` (a screen rectangle: the pill) may change."""
    return wn.settled(region, still_s=1.0, skip=skip)


# ---- the X server -------------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Xlib:
    Z_PIXMAP = 2

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XGetImage.restype = ctypes.POINTER(XImage)
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.display = self.lib.XOpenDisplay(None)
        check(self.display, "cannot open the display")

    def composited(self):
        atom = self.lib.XInternAtom(self.display, b"_NET_WM_CM_S0", 0)
        return self.lib.XGetSelectionOwner(self.display, atom) != 0

    def window_alpha(self, window, width, height):
        """The alpha of every pixel of a 32-bit window, row by row (what the window holds, which a
        compositor shows as is)."""
        image = self.lib.XGetImage(self.display, window, 0, 0, width, height, 0xFFFFFFFF, self.Z_PIXMAP)
        check(bool(image), "cannot read the window back")
        im = image.contents
        check(im.depth == 32 and im.bits_per_pixel == 32, f"the window is not a 32-bit one (depth {im.depth})")
        stride = im.bytes_per_line
        data = ctypes.string_at(im.data, stride * im.height)
        self.lib.XDestroyImage(image)
        # A 32-bit pixel in the client's byte order is B, G, R, A.
        return [data[y * stride:y * stride + width * 4][3::4] for y in range(height)]


def opaque_outside(rows, zone):
    """(count, bounding box) of the pixels with a non-zero alpha outside `zone` (window coordinates)."""
    count, box = 0, None
    zx, zy, zw, zh = zone
    for y, alphas in enumerate(rows):
        if not alphas.strip(b"\0"):
            continue
        for px, a in enumerate(alphas):
            if a and not (zx <= px < zx + zw and zy <= y < zy + zh):
                count += 1
                box = (min(box[0], px), min(box[1], y), max(box[2], px), max(box[3], y)) if box else (px, y, px, y)
    return count, box


class Witness:
    """Tells, in the X server's own order, whether a panel area still on screen under a compositor is
    late or for good. Its connection hears of the cuts of the window manager's frame around the
    notch, of every exposure of the root window (the program's ask to redraw the screen there), and of
    the program's answers to pings; a small window of its own in a corner of the screen (`probe`)
    changes colour, which the compositor must draw. Every event the server sent the program or the
    compositor before some moment has been handled once the program answers a ping sent after it, or
    once the screen shows a change of the probe made after it."""
    EXPOSE, CLIENT_MESSAGE = 12, 33
    EXPOSURE_MASK, SUBSTRUCTURE_NOTIFY_MASK, CW_OVERRIDE_REDIRECT = 1 << 15, 1 << 19, 1 << 9
    PROBE_SIZE = 6
    PROBE_COLOURS = ((255, 0, 255), (0, 200, 0))

    def __init__(self):
        from shell_walk import Shapes
        self.shapes = Shapes()
        x11, xext = self.x11, self.xext = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXext.so.6")
        vp, ul, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int
        for name, restype, argtypes in (
                ("XOpenDisplay", vp, [ctypes.c_char_p]), ("XDefaultRootWindow", ul, [vp]),
                ("XDisplayHeight", i, [vp, i]), ("XSelectInput", i, [vp, ul, ctypes.c_long]),
                ("XInternAtom", ul, [vp, ctypes.c_char_p, i]), ("XPending", i, [vp]),
                ("XNextEvent", i, [vp, vp]), ("XSendEvent", i, [vp, ul, i, ctypes.c_long, vp]),
                ("XFlush", i, [vp]), ("XSync", i, [vp, i]), ("XFree", i, [vp]),
                ("XQueryTree", i, [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul), ctypes.POINTER(vp),
                                   ctypes.POINTER(ctypes.c_uint)]),
                ("XGetGeometry", i, [vp, ul, ctypes.POINTER(ul)] + [ctypes.POINTER(i)] * 2
                 + [ctypes.POINTER(ctypes.c_uint)] * 4),
                ("XCreateSimpleWindow", ul, [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ul, ul]),
                ("XChangeWindowAttributes", i, [vp, ul, ul, ctypes.POINTER(XWindowAttributes)]),
                ("XMapRaised", i, [vp, ul]), ("XSetWindowBackground", i, [vp, ul, ul]),
                ("XClearWindow", i, [vp, ul]), ("XClearArea", i, [vp, ul, i, i, ctypes.c_uint, ctypes.c_uint, i])):
            getattr(x11, name).restype, getattr(x11, name).argtypes = restype, argtypes
        xext.XShapeQueryExtension.argtypes = [vp, ctypes.POINTER(i), ctypes.POINTER(i)]
        xext.XShapeSelectInput.argtypes = [vp, ul, ul]
        self.display = x11.XOpenDisplay(None)
        check(self.display, "cannot open the display to follow the X server's order")
        self.root = x11.XDefaultRootWindow(self.display)
        event_base, error_base = i(0), i(0)
        check(xext.XShapeQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)),
              "the X server has no shape extension")
        self.shape_notify = event_base.value
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        x11.XSelectInput(self.display, self.root, self.EXPOSURE_MASK | self.SUBSTRUCTURE_NOTIFY_MASK)
        height = x11.XDisplayHeight(self.display, 0)
        self.probe_rect = (0, height - self.PROBE_SIZE, self.PROBE_SIZE, self.PROBE_SIZE)
        self.probe = x11.XCreateSimpleWindow(self.display, self.root, *self.probe_rect, 0, 0, self.pixel(0))
        attributes = XWindowAttributes(override_redirect=1)
        x11.XChangeWindowAttributes(self.display, self.probe, self.CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        x11.XMapRaised(self.display, self.probe)
        x11.XSync(self.display, 0)
        self.colour, self.frame, self.pings, self.exposable = 0, None, 0, None
        self.log = []  # ("cut", box) of the frame, ("expose", rect) of the root, ("pong", n): in the server's order

    def pixel(self, index):
        r, g, b = self.PROBE_COLOURS[index]
        return r << 16 | g << 8 | b

    def outermost(self, window):
        """The window's ancestor whose parent is the root: the window manager's frame."""
        while True:
            root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p(), ctypes.c_uint()
            check(self.x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                      ctypes.byref(children), ctypes.byref(count)), f"window {window:#x} is gone")
            if children:
                self.x11.XFree(children)
            if parent.value in (root.value, 0):
                return window
            window = parent.value

    def frame_cut(self, window):
        """The screen rectangles the window manager's frame around `window` covers now (its bounding
        cut), heard of from here on."""
        frame = self.outermost(window)
        if frame != self.frame:
            self.xext.XShapeSelectInput(self.display, frame, 1)  # ShapeNotifyMask
            self.x11.XSync(self.display, 0)
            self.frame = frame
        root, values = ctypes.c_ulong(), [ctypes.c_int(), ctypes.c_int()] + [ctypes.c_uint() for _ in range(4)]
        self.x11.XGetGeometry(self.display, frame, ctypes.byref(root), *map(ctypes.byref, values))
        fx, fy = values[0].value, values[1].value
        return [(fx + rx, fy + ry, rw, rh) for rx, ry, rw, rh in self.shapes.rects(frame, self.shapes.BOUNDING)]

    def take_events(self):
        event = (ctypes.c_long * 24)()
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.addressof(event))
            raw = bytes(event)
            kind, window = int.from_bytes(raw[0:4], "little"), int.from_bytes(raw[32:40], "little")
            if kind == self.shape_notify and window == self.frame and int.from_bytes(raw[40:44], "little") == 0:
                x0, y0, width, height = (int.from_bytes(raw[k:k + 4], "little", signed=True) for k in (44, 48, 52, 56))
                self.log.append(("cut", (x0, y0, width, height)))
            elif kind == self.EXPOSE and window == self.root:
                self.log.append(("expose", tuple(int.from_bytes(raw[k:k + 4], "little") for k in (40, 44, 48, 52))))
            elif kind == self.CLIENT_MESSAGE and int.from_bytes(raw[56:64], "little") == self.ping_atom:
                self.log.append(("pong", int.from_bytes(raw[64:72], "little")))

    def ping(self, window):
        """Pings the program through `window` (_NET_WM_PING, which GTK answers as it reads it) and
        waits for the answer; returns the root exposures the program asked for, in screen
        rectangles, since the frame's cut last lost area, up to its answer."""
        self.pings += 1
        event = (ctypes.c_long * 24)()
        event[0], event[4], event[5], event[6] = self.CLIENT_MESSAGE, window, self.protocols, 32
        event[7:10] = [self.ping_atom, self.pings, window]
        self.x11.XSendEvent(self.display, window, 0, 0, ctypes.addressof(event))
        self.x11.XFlush(self.display)

        def answered():
            self.take_events()
            return ("pong", self.pings) in self.log
        wait_for("the program to answer a ping", answered, timeout=LAG_BOUND_S, interval=0.05)
        answer = self.log.index(("pong", self.pings))
        shrank, last = 0, None
        for at, (what, value) in enumerate(self.log[:answer]):
            if what == "cut":
                if last and not (value[0] <= last[0] and value[1] <= last[1] and value[0] + value[2] >= last[0] + last[2]
                                 and value[1] + value[3] >= last[1] + last[3]):
                    shrank = at
                last = value
        return [value for what, value in self.log[shrank:answer] if what == "expose" and value[:2] != self.probe_rect[:2]]

    def root_exposable(self):
        """Whether an exposure of the root reaches its listeners at all: not where a compositor draws
        into an overlay window that covers the root (picom), whose drawing then needs none."""
        if self.exposable is None:
            px, py = self.probe_rect[:2]  # under the probe, where what the root shows is never compared
            self.x11.XClearArea(self.display, self.root, px, py, 1, 1, 1)
            self.x11.XSync(self.display, 0)
            self.take_events()
            self.exposable = ("expose", (px, py, 1, 1)) in self.log
        return self.exposable

    def compositor_fence(self):
        """Changes the probe's colour and waits until the screen shows it."""
        self.colour ^= 1
        self.x11.XSetWindowBackground(self.display, self.probe, self.pixel(self.colour))
        self.x11.XClearWindow(self.display, self.probe)
        self.x11.XFlush(self.display)
        px, py = self.probe_rect[:2]
        wait_for("the compositor to draw the probe's new colour",
                 lambda: Shot(self.probe_rect).pixel(px, py) == self.PROBE_COLOURS[self.colour],
                 timeout=LAG_BOUND_S, interval=0.05)


# ---- the pointer --------------------------------------------------------------------------------

def glide(x0, y0, x1, y1, step=12, pause=0.012):
    """The pointer from (x0, y0) to (x1, y1) in small XTest motions, as a hand moves a mouse."""
    n = max(1, int(max(abs(x1 - x0), abs(y1 - y0)) / step))
    for i in range(1, n + 1):
        x("xdotool", "mousemove", str(round(x0 + (x1 - x0) * i / n)), str(round(y0 + (y1 - y0) * i / n)))
        time.sleep(pause)


class Notch:
    def __init__(self, app, window):
        self.app, self.window = app, window
        self.xid = int(window, 0)

    def origin(self):
        info = window_info(self.window)
        return info["x"], info["y"]

    def zone(self):
        """The pill's zone in screen coordinates."""
        ox, oy = self.origin()
        return (ox + PILL_ZONE[0], oy + PILL_ZONE[1], PILL_ZONE[2], PILL_ZONE[3])

    def region(self):
        ox, oy = self.origin()
        return (ox, oy) + WINDOW_SIZE

    def open(self, is_open, what="the panel to open under the pointer"):
        """The pointer comes onto the pill from below and rests there until `is_open()` holds; on a
        loaded machine the window may be placed only after it was first shown, so each try looks
        where it is."""
        def opened():
            ox, oy = self.origin()
            cx = ox + WINDOW_SIZE[0] // 2
            glide(cx, oy + 400, cx, oy + 14)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if is_open():
                    return True
                time.sleep(0.1)
            return False
        wait_for(what, opened, interval=0.2)

    def leave(self):
        """The pointer leaves the panel downwards and goes to the far side of the screen."""
        ox, oy = self.origin()
        cx = ox + WINDOW_SIZE[0] // 2
        glide(cx, oy + 14, cx, oy + WINDOW_SIZE[1] + 60)
        glide(cx, oy + WINDOW_SIZE[1] + 60, cx + 600, oy + WINDOW_SIZE[1] + 200)


def light_pixels(shot):
    """How many pixels of `shot` are near white: glyphs and icons on the dark notch."""
    return sum(1 for y in range(shot.height) for i in range(0, shot.width * shot.channels, shot.channels)
               if sum(shot.row(y)[i:i + 3]) > 3 * 180)


def pill_painted(notch):
    """The pill is drawn with its text: dark at the top centre, with the clock's glyphs light on it.
    A window whose page is not drawn there shows a dark block too, but an empty one."""
    def drawn():
        ox, oy = notch.origin()
        cx = ox + WINDOW_SIZE[0] // 2
        r, g, b = Shot((cx, oy + 8, 1, 1)).pixel(cx, oy + 8)
        return r + g + b < 120 and light_pixels(Shot((cx - 120, oy + 6, 240, 26))) >= 20
    wait_for("the pill at the top centre with its text", drawn, interval=0.3)


def title_bar_painted(notch):
    """The open panel's title bar is drawn: its row shows the page's name and its buttons light."""
    ox, oy = notch.origin()
    wait_for("the open panel's title bar with its name and buttons",
             lambda: light_pixels(Shot((ox, oy + 10, WINDOW_SIZE[0], 30))) >= 100, interval=0.3)


def keep_screen(shots, label):
    """The whole screen into SHOTS_DIR as failed-LABEL.png, as it was when a check failed."""
    Shot(screen_region()).save(os.path.join(shots, f"failed-{label}.png"))


# ---- the notch's outline ----------------------------------------------------------------------

def notch_box(notch):
    """The notch's box on the screen, from where the window takes the pointer: its hit rectangle,
    which holds the box and the page's margin (14 px on each side and below, on the top dock)."""
    import shell_walk as walk
    walk.SHAPES = walk.SHAPES or walk.Shapes()
    rects = walk.SHAPES.rects(notch.xid, walk.Shapes.INPUT)
    check(len(rects) == 1, f"the window takes the pointer in {rects}, not over the notch's hit rectangle alone")
    x0, y0, w, h = rects[0]
    ox, oy = notch.origin()
    return (ox + x0 + 14, oy + y0, w - 1 - 28, h - 1 - 14)


def pixel_is(shot, px, py, colour, what, tolerance=3):
    seen = shot.pixel(px, py)
    if any(abs(a - b) > tolerance for a, b in zip(seen, colour)):
        raise Failure(f"{what}: the pixel at {px},{py} is {seen}, not {colour}")


# ---- the cases ----------------------------------------------------------------------------------

def accessible_env(env):
    env = dict(env)
    env.pop("NO_AT_BRIDGE", None)  # the page is read through the accessibility tree
    return env


def tools_tray(walk, page):
    """The open panel's tray of tools; the closed panel's content is hidden from the tree."""
    return page.node(lambda n: walk.role(n) == "landmark" and walk.name(n) == "Quorvel tools")


def desktop_around_pill(desktop, notch, opening, skip=()):
    """Fails unless the screen outside the pill (and the rectangles in `skip`) is `desktop` again, once
    it holds still. Checked then, not after waiting for the desktop: WebKit drops its old frames now
    and then by itself, which would hide what stays meanwhile."""
    count, box = differences(desktop, settled(screen_region(), skip=notch.zone()), skip=[notch.zone(), *skip])
    if count:
        raise Failure(f"after opening {opening} the panel stays on screen: {count} pixels outside the pill "
                      f"differ from the desktop, within {box}")


def account_for_lag(desktop, notch, xlib, witness, failure):
    """The screen outside the pill differs from `desktop` once it held still (`failure` says how):
    waits while the X server's state shows that part late, and fails once it cannot be. Late is the
    window manager's frame not cut there yet (its own background shows inside its cut), or the
    program or the compositor not having handled yet what the server sent them; once the frame is cut,
    the program has answered a ping sent after that, and the compositor has drawn a change made after
    the answer, whatever still differs stays for good. Returns what was late, for the log."""
    skips = [notch.zone(), witness.probe_rect]
    started, seen = time.monotonic(), []
    while True:
        count, box = differences(desktop, Shot(screen_region()), skip=skips)
        if not count:
            return (f"{failure}; the screen showed the desktop again {time.monotonic() - started:.1f} s later "
                    f"({', then '.join(seen) or 'at once'})")
        own, where = opaque_outside(xlib.window_alpha(notch.xid, *WINDOW_SIZE), PILL_ZONE)
        if own:
            raise Failure(f"{failure}; the window holds {own} non-transparent pixels outside the pill, within {where} "
                          f"(window coordinates)")
        check(time.monotonic() - started < LAG_BOUND_S, f"{failure}; still so {LAG_BOUND_S} s later")
        cut = witness.frame_cut(notch.xid)
        cut_box = (min(r[0] for r in cut), min(r[1] for r in cut), max(r[0] + r[2] for r in cut) - 1,
                   max(r[1] + r[3] for r in cut) - 1) if cut else None
        shot = Shot(screen_region())
        if differences(desktop, shot, skip=skips, only=cut)[0]:
            if "the frame cut late" not in seen:
                seen.append("the frame cut late")
            time.sleep(0.2)
            continue
        exposed = witness.ping(notch.xid)
        x0, y0, x1, y1 = box
        over = [r for r in exposed if r[0] <= x1 and x0 < r[0] + r[2] and r[1] <= y1 and y0 < r[1] + r[3]]
        if not over and witness.root_exposable():
            raise Failure(f"{failure}; {count} pixels within {box} still differ though the window holds none of them "
                          f"and the window manager's frame is cut to within {cut_box}: the program answered a ping sent after "
                          f"that, yet asked for no redraw of the screen over them (an exposure of the root) since "
                          f"the frame's cut last lost area ({len(exposed)} exposures elsewhere)")
        witness.compositor_fence()
        seen.append((f"the program exposed the root over them at {over[:3]}" if over else
                     "no exposure of the root reaching its listeners") + ", the compositor caught up")
        shot = Shot(screen_region())
        count, box = differences(desktop, shot, skip=skips)
        if not count or differences(desktop, shot, skip=skips, only=witness.frame_cut(notch.xid))[0]:
            continue
        raise Failure(f"{failure}; {count} pixels within {box} still differ though the window holds none of them, the "
                      f"window manager's frame is cut to within {cut_box}, the program answered a ping sent after "
                      f"that ({f'exposing the root over them at {over[:3]}' if over else 'no exposure of the root'}) "
                      f"and the compositor has drawn a change made after its answer")


def save_closed_notch(notch, shots, name):
    ox, oy = notch.origin()
    Shot((ox, oy, WINDOW_SIZE[0], 160)).save(os.path.join(shots, f"closed-notch-{name}.png"))


def case_compositor(name, binary, env, shots):
    import shell_walk as walk  # the accessibility tree; loaded only when used

    xlib, witness = Xlib(), Witness()
    compositor = subprocess.Popen(COMPOSITORS[name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        wait_for(f"{name} to take the screen", xlib.composited)
        app = App(binary, accessible_env(env))
        notch = Notch(app, wait_until_shown(app))
        witness.frame_cut(notch.xid)  # its cuts are heard of from here on
        page = walk.Page(app.process.pid)
        pill_painted(notch)
        # The desktop as the compositor draws it, read once it shows the pill: it takes the screen
        # before it first draws it (and may draw the background in a colour of its own), and a
        # notch that never opened draws nothing outside its pill.
        desktop = settled(screen_region(), skip=notch.zone())

        for opening in range(1, 4):
            step(f"opening {opening}")
            notch.open(lambda: tools_tray(walk, page) is not None)
            title_bar_painted(notch)
            notch.leave()
            wait_for("the panel to close", lambda: tools_tray(walk, page) is None)
            try:
                desktop_around_pill(desktop, notch, opening, skip=[witness.probe_rect])
            except Failure as failure:
                keep_screen(shots, f"{name}-first")
                step(f"late: {account_for_lag(desktop, notch, xlib, witness, failure)}")
            pill_painted(notch)
            count, box = opaque_outside(xlib.window_alpha(notch.xid, *WINDOW_SIZE), PILL_ZONE)
            if count:
                raise Failure(f"after opening {opening} the window holds {count} non-transparent pixels outside the "
                              f"pill, within {box} (window coordinates)")
        check(app.alive(), "the program ended")
        save_closed_notch(notch, shots, name)
    except Failure:
        keep_screen(shots, name)
        raise
    finally:
        if app:
            app.stop()
        compositor.kill()
        compositor.wait()


def case_late_frame(binary, env, shots):
    """The window manager reshapes its frame late: under xcompmgr, the panel closes LATE_FRAME_CLOSINGS
    times while openbox is stopped, so the window is cut to the pill inside a frame still as large as
    the panel (the frame's own background shows there, as it should); once openbox goes on and cuts
    its frame too, the screen outside the pill is the desktop again, or late by what the X server shows
    (see account_for_lag)."""
    from shell_walk import PANEL_SIZE, Shapes

    xlib, shapes, witness = Xlib(), Shapes(), Witness()
    wm = desktop_process("openbox")  # this desktop's, started by scripts/with-desktop.sh
    check(wm, "no openbox runs on this desktop")
    compositor = subprocess.Popen(COMPOSITORS["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        wait_for("xcompmgr to take the screen", xlib.composited)
        app = App(binary, env)
        notch = Notch(app, wait_until_shown(app))
        witness.frame_cut(notch.xid)  # its cuts are heard of from here on
        pill_painted(notch)
        desktop = settled(screen_region(), skip=notch.zone())

        def cut_height(frame=False):
            size = shapes.drawn_size(witness.outermost(notch.xid) if frame else notch.xid)
            return size[1] if size else 0
        for closing in range(1, LATE_FRAME_CLOSINGS + 1):
            # Under a compositor the cut keeps a soft edge beside the outline.
            notch.open(lambda: cut_height() >= PANEL_SIZE[1])
            # openbox cuts its frame after the window: stopped before that, it would be late for nothing.
            wait_for("the window manager to cut its frame to the open panel",
                     lambda: cut_height(frame=True) >= PANEL_SIZE[1])
            title_bar_painted(notch)
            step(f"closing {closing}, the window manager stopped")
            os.kill(wm, signal.SIGSTOP)
            # Stopped while it holds the server grabbed, openbox would leave every other client,
            # this test's own X requests included, waiting for good: it goes on after a bound
            # whatever this thread is waiting on.
            resumed = threading.Event()

            def go_on():
                resumed.set()
                os.kill(wm, signal.SIGCONT)
                step(f"the window manager goes on after {WM_STOP_BOUND_S} s")
            resume = threading.Timer(WM_STOP_BOUND_S, go_on)
            resume.start()
            try:
                notch.leave()
                wait_for("the window to be cut to the pill", lambda: 0 < cut_height() < 100, timeout=60,
                         interval=0.05)
                time.sleep(0.5)
                frame_height = cut_height(frame=True)  # before asking whether it went on meanwhile
                check(frame_height >= PANEL_SIZE[1] or resumed.is_set(),
                      f"the frame was cut to the pill while openbox {wm} was stopped: not this desktop's window manager")
            finally:
                resume.cancel()
                os.kill(wm, signal.SIGCONT)
            try:
                desktop_around_pill(desktop, notch, closing, skip=[witness.probe_rect])
            except Failure as failure:
                keep_screen(shots, f"late-frame-{closing}")
                step(f"late: {account_for_lag(desktop, notch, xlib, witness, failure)}")
            pill_painted(notch)
        check(app.alive(), "the program ended")
    finally:
        if app:
            app.stop()
        compositor.kill()
        compositor.wait()


def case_glass(binary, env, shots):
    import shell_walk as walk  # the accessibility tree and its clicks; loaded only here

    xlib = Xlib()
    check(not xlib.composited(), "a compositor runs on this desktop")
    desktop = settled(screen_region())
    app = App(binary, accessible_env(env))
    try:
        notch = Notch(app, wait_until_shown(app))
        walk.SHAPES = walk.SHAPES or walk.Shapes()
        walk.WINDOW["id"], walk.WINDOW["origin"] = notch.xid, notch.origin()
        page = walk.Page(app.process.pid)

        def drawn():
            return walk.SHAPES.drawn_size(notch.xid)
        # The pointer rests on the pill until the open panel takes it at its title: moved there
        # earlier, it would leave a window that still takes the pointer at the pill alone, and the
        # panel would close again.
        pill_painted(notch)
        notch.open(lambda: drawn() == PANEL_SIZE and walk.SHAPES.takes_input_at(notch.xid, 40, 24))
        title_bar_painted(notch)
        ox, oy = walk.WINDOW["origin"] = notch.origin()
        # A click on the page title gives the panel the keyboard; Ctrl+Space pins it open.
        walk.pointer_to(ox + 40, oy + 24, "the open panel")
        x("xdotool", "click", "1")
        x("xdotool", "key", "ctrl+space")

        def settings_page(label):
            walk.click_named(page, "Settings", roles=("push button",))
            walk.click_named(page, label, starts=True)
            wait_for(f"the {label} page", lambda: page.button(label, roles=("push button",)))

        settings_page("Appearance")
        walk.click_named(page, "Deck", roles=("toggle button",))
        # The live column below comes with the deck look: a press on Deck that was not taken must be
        # named as such, not waited out as a column that never comes; and the next presses aim at
        # the deck's page, not at where the classic one stood.
        wait_for("Deck to be chosen", lambda: walk.has_state(page.button("Deck", roles=("toggle button",)),
                                                             walk.Atspi.StateType.PRESSED), timeout=walk.PAINT_BOUND_S)
        walk.click_named(page, "Transparent", roles=("toggle button", "switch", "check box", "push button"))
        walk.click_named(page, "75%", roles=("toggle button",))
        wait_for("75 % to be chosen", lambda: walk.has_state(page.button("75%", roles=("toggle button",)),
                                                                walk.Atspi.StateType.PRESSED))

        # The deck's page area: right of its live column, below its tabs.
        glance = wait_for("the deck's live column", lambda: page.node(
            lambda n: walk.role(n) == "landmark" and walk.name(n) == "At a glance"))
        gx, _, gw, _ = walk.extents(glance)
        inner = gx + gw + 12
        pane = (inner, oy + 52, ox + PANEL_SIZE[0] - inner - 12, PANEL_SIZE[1] - 52 - 12)

        # Appearance has five rows; Behavior three and Navigation one below their headers. Below a
        # page's last row the translucent panel is all there is: one colour, with nothing of the
        # rows the page before had there.
        for label, last_row in (("Behavior", "Snap when dragged"), ("Navigation", "Tray")):
            settings_page(label)
            row = wait_for(f"the {last_row!r} row", lambda: page.node(
                lambda n, want=last_row: walk.name(n) == want and walk.role(n) in ROW_CONTROLS))
            _, top, _, height = walk.extents(row)
            below = top + height + 16
            empty = (pane[0], below, pane[2], pane[1] + pane[3] - below)
            check(empty[3] > 100, f"no empty part below the {label} page's rows: {empty}")
            # The page's own content is bright; what shows through the glass of an earlier page is
            # faint. Bright content there is the settings list still on screen: wait it out.
            def page_on_screen(region=empty):
                shot = settled(region)
                return shot if max(max(shot.row(y)) for y in range(shot.height)) < 100 else None
            shot = wait_for(f"the {label} page on screen", page_on_screen, interval=0.1)
            colours = distinct_colours(shot)
            if len(colours) > 1:
                shot.save(os.path.join(shots, f"failed-glass-below-{label.lower()}.png"))
                raise Failure(f"earlier pages show through the translucent panel below the {label} page's rows: "
                              f"{len(colours)} colours where the panel alone shows one ({sorted(colours)[:4]} ...)")
            # Without a compositor the window's own pixels show as they are, so the glass shows over
            # black: the deck's panel colour at its opacity, not that colour built up by repaints
            # blended over earlier frames.
            shown = tuple(next(iter(colours)))
            if any(abs(a - b) > 1 for a, b in zip(shown, DECK_GLASS_OVER_BLACK)):
                shot.save(os.path.join(shots, f"failed-glass-below-{label.lower()}.png"))
                raise Failure(f"the translucent panel below the {label} page's rows shows {shown}, not the deck's "
                              f"panel at {DECK_PANEL_ALPHA:.0%} over black {DECK_GLASS_OVER_BLACK}")

        x("xdotool", "key", "Escape")  # closes and unpins
        notch.leave()
        for opening in range(1, 4):
            if opening > 1:
                notch.open(lambda: drawn() == PANEL_SIZE)
                notch.leave()
            wait_for("the panel to close", lambda: drawn() not in (None, PANEL_SIZE))
            desktop_around_pill(desktop, notch, opening)
            pill_painted(notch)
        check(app.alive(), "the program ended")
        save_closed_notch(notch, shots, "no-compositor")
    except Failure:
        keep_screen(shots, "glass")
        raise
    finally:
        app.stop()


def case_shadows(name, binary, root, shots):
    """The compositor's shadows: nothing of the window but the notch may be seen."""
    import shell_walk as walk

    xlib = Xlib()
    compositor = subprocess.Popen(COMPOSITORS[name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    clean = 0
    try:
        wait_for(f"{name} to take the screen", xlib.composited)
        # The desktop as the compositor draws it (in a grey of its own here: the root has no
        # background pixmap), not as the X server drew it before the compositor's first drawing.
        screen = XRoot(os.environ["DISPLAY"])
        try:
            screen.drawn_by_compositor()
        finally:
            screen.close()
        desktop = settled(screen_region())
        for launch in range(1, LAUNCHES + 1):
            step(f"launch {launch}")
            env = private_env(os.path.join(root, f"launch-{launch}"))
            app = App(binary, accessible_env(env) if launch == 1 else env)
            notch = Notch(app, wait_until_shown(app))
            pill_painted(notch)
            wn.only_the_notch(desktop, lambda: notch_box(notch), f"launch {launch}, after start-up")
            if launch == 1:
                page = walk.Page(app.process.pid)
                for opening in range(1, 4):
                    step(f"launch 1, opening {opening}")
                    notch.open(lambda: tools_tray(walk, page) is not None)
                    title_bar_painted(notch)
                    notch.leave()
                    wait_for("the panel to close", lambda: tools_tray(walk, page) is None)
                    pill_painted(notch)
                    wn.only_the_notch(desktop, lambda: notch_box(notch), f"launch 1, after opening {opening}")
                save_closed_notch(notch, shots, name)
            check(app.alive(), "the program ended")
            app.stop()
            app = None
            clean += 1
    except Failure:
        keep_screen(shots, name)
        raise
    finally:
        print(f"{name}: {clean} of {LAUNCHES} launches clean", flush=True)
        if app:
            app.stop()
        compositor.kill()
        compositor.wait()


def case_corners(binary, env, shots):
    """Without a compositor: the round corners and the shoulders, closed and open."""
    xlib = Xlib()
    check(not xlib.composited(), "a compositor runs on this desktop")
    app = App(binary, env)
    try:
        notch = Notch(app, wait_until_shown(app))
        pill_painted(notch)
        desktop = settled((0, 700, 200, 100)).pixel(100, 750)

        def pill_cut():
            bx, by, bw, bh = box = notch_box(notch)
            shot = settled((bx - SHOULDER - 4, by, bw + 2 * SHOULDER + 8, bh + 4))
            for px, py in ((bx, by + bh - 1), (bx + bw - 1, by + bh - 1), (bx + 3, by + bh - 3),
                           (bx - SHOULDER + 5, by + SHOULDER - 5), (bx + bw + SHOULDER - 5, by + SHOULDER - 5),
                           (bx - SHOULDER - 1, by), (bx + bw + SHOULDER, by)):
                pixel_is(shot, px, py, desktop, f"beside the pill {box}")
            for px, py in ((bx + 8, by + bh // 2), (bx + bw - 9, by + bh // 2), (bx - 2, by + 2),
                           (bx + bw + 1, by + 2), (bx - SHOULDER + 10, by)):
                pixel_is(shot, px, py, BODY, f"inside the pill {box}")
            return shot

        try:
            pill_cut()
        except Failure:
            keep_screen(shots, "corners")
            raise
        ox, oy = notch.origin()
        panel = (ox, oy) + PANEL_SIZE
        import shell_walk as walk
        notch.open(lambda: walk.SHAPES.drawn_size(notch.xid) == PANEL_SIZE)
        title_bar_painted(notch)
        px0, py0, pw, ph = panel
        shot = settled((px0, py0 + ph - 40, pw, 40))
        try:
            for x0, sign in ((px0, 1), (px0 + pw - 1, -1)):
                pixel_is(shot, x0, py0 + ph - 1, desktop, "the open panel's lower corner")
                pixel_is(shot, x0 + 3 * sign, py0 + ph - 4, desktop, "the open panel's lower corner")
                pixel_is(shot, x0 + 10 * sign, py0 + ph - 13, BODY, "inside the open panel's lower corner")
            notch.leave()
            wait_for("the panel to close", lambda: walk.SHAPES.drawn_size(notch.xid) not in (None, PANEL_SIZE))
            save_closed_notch(notch, shots, "corners")
            pill_cut()
        except Failure:
            keep_screen(shots, "corners")
            raise
        check(app.alive(), "the program ended")
    finally:
        app.stop()


CASES = ("picom", "xcompmgr", "glass", "picom-shadows", "xcompmgr-shadows", "corners", "late-frame")


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, binary, shots = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quorvel-closed-") as root:
        env = private_env(root)
        try:
            if case == "glass":
                case_glass(binary, env, shots)
            elif case == "corners":
                case_corners(binary, env, shots)
            elif case == "late-frame":
                case_late_frame(binary, env, shots)
            elif case.endswith("-shadows"):
                case_shadows(case, binary, root, shots)
            else:
                case_compositor(case, binary, env, shots)
        except Failure as failure:
            print(f"FAIL {case}: {failure}", file=sys.stderr)
            return 1
    print(f"ok {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
