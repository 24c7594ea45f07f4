"""The real program on a desktop of wm_desktop.py, seen as a user sees it: where its notch stands, the
screen outside the notch's outline compared pixel by pixel with the desktop before it started, the
pointer moved through XTest as a hand moves a mouse, and the window manager's own keys.

Used by wm_e2e.py and bench/wm_table_probe.py; it reads the display named by DISPLAY, so it is
imported inside the desktop.
"""
import math
import os
import re
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import START_BOUND_S as APP_START_BOUND_S  # noqa: E402
from app_e2e import App, Failure, check, private_env, wait_for, window_info  # noqa: E402
from wm_desktop import SHADOW_REACH  # noqa: E402

Gdk.init([])

WINDOW_SIZE = (860, 680)
# The classic notch on the top dock: its body's colour, its outer corners closed and open, its
# shoulders, and how far from its outline the page's (and a compositor's) soft edges may blend.
BODY = (10, 10, 10)
CLOSED_RADIUS, OPEN_RADIUS, SHOULDER = 22, 26, 20
EDGE_PX = 3
# How long the screen outside the notch may take to be the desktop again: a compositor or window
# manager on a loaded machine may draw a moment late, never for good.
OUTSIDE_BOUND_S = 15
START_BOUND_S = APP_START_BOUND_S


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


# ---- the screen ---------------------------------------------------------------------------------

class Shot:
    """An RGB copy of a screen area."""

    def __init__(self, region):
        self.left, self.top, self.width, self.height = region
        self.pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), *region)
        check(self.pixbuf is not None, f"cannot read the screen at {region}")
        self.data = self.pixbuf.get_pixels()
        self.stride, self.channels = self.pixbuf.get_rowstride(), self.pixbuf.get_n_channels()

    def row(self, y):
        """Row `y` of the area (area coordinates), channels interleaved."""
        start = y * self.stride
        return self.data[start:start + self.width * self.channels]

    def segment(self, sy, left, width):
        """Screen row `sy` from screen column `left`, `width` pixels of it."""
        start = (sy - self.top) * self.stride + (left - self.left) * self.channels
        return self.data[start:start + width * self.channels]

    def pixel(self, px, py):
        at = (py - self.top) * self.stride + (px - self.left) * self.channels
        return tuple(self.data[at:at + 3])

    def save(self, path):
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        self.pixbuf.savev(path, "png", [], [])


def screen_size():
    root = Gdk.get_default_root_window()
    return root.get_width(), root.get_height()


def screen_region():
    return (0, 0) + screen_size()


def in_rects(rects, px, py):
    return any(rx <= px < rx + rw and ry <= py < ry + rh for rx, ry, rw, rh in rects)


def differences(a, b, skip=None, only=None):
    """(count, bounding box) of the pixels that differ between two shots of the same area, leaving
    out `skip` (a screen rectangle, or a list of them) and, when `only` (a list of screen
    rectangles) is given, whatever lies outside it."""
    skip = [] if skip is None else skip if isinstance(skip, list) else [skip]
    count, box = 0, None
    for y in range(a.height):
        ra, rb = a.row(y), b.row(y)
        if ra == rb:
            continue
        sy = a.top + y
        skip_here = [r for r in skip if r[1] <= sy < r[1] + r[3]]
        only_here = None if only is None else [r for r in only if r[1] <= sy < r[1] + r[3]]
        if only_here == []:
            continue
        for i in range(0, len(ra), a.channels):
            if ra[i:i + 3] == rb[i:i + 3]:
                continue
            sx = a.left + i // a.channels
            if in_rects(skip_here, sx, sy) or (only_here is not None and not in_rects(only_here, sx, sy)):
                continue
            count += 1
            box = (min(box[0], sx), min(box[1], sy), max(box[2], sx), max(box[3], sy)) if box else (sx, sy, sx, sy)
    return count, box


def settled(region, still_s=0.5, bound=60, skip=None):
    """The screen at `region` once it has held still for `still_s` (two looks apart). What lies in
    `skip` (a screen rectangle: the pill, whose clock and network rates change by themselves, each
    second on a machine busy with downloads) may change."""
    def still():
        first = Shot(region)
        time.sleep(still_s)
        second = Shot(region)
        same = first.data == second.data or (skip is not None and not differences(first, second, skip)[0])
        return second if same else None
    return wait_for(f"the screen at {region} to hold still", still, timeout=bound, interval=0.05)


def dark(rgb):
    return sum(rgb) < 3 * 40


# ---- the notch's outline ------------------------------------------------------------------------

def outline_rows(box, radius, shoulder, width, height):
    """The pixels whose centre lies in the notch on the top dock, as one bit mask per screen row: the
    box with its lower corners rounded by `radius` (fitted to the box as a stylesheet fits it) and
    the concave shoulders on both sides along the screen edge."""
    bx, by, bw, bh = box
    r = min(radius, bh, bw / 2)
    rows = {}
    for y in range(max(0, by), min(height, by + max(bh, shoulder))):
        cy = y + 0.5
        spans = []
        if by <= cy < by + bh:
            dy = cy - (by + bh - r)
            inset = r - (r * r - dy * dy) ** 0.5 if dy > 0 else 0.0
            spans.append((bx + inset, bx + bw - inset))
        if by <= cy < by + shoulder:
            reach = (shoulder * shoulder - (by + shoulder - cy) ** 2) ** 0.5
            spans.append((bx - shoulder + reach, bx))
            spans.append((bx + bw, bx + bw + shoulder - reach))
        mask = 0
        for left, right in spans:
            # The pixels whose centre x + 0.5 lies in [left, right).
            first = max(0, math.ceil(left - 0.5 - 1e-6))
            end = min(width, math.ceil(right - 0.5 - 1e-6))
            if end > first:
                mask |= ((1 << (end - first)) - 1) << first
        if mask:
            rows[y] = mask
    return rows


def grown(rows, by, height):
    """`rows` grown by `by` pixels in every direction: where soft edges may be blended."""
    wide = {}
    for y, mask in rows.items():
        m = mask
        for _ in range(by):
            m |= (m << 1) | (m >> 1)
        wide[y] = m
    out = {}
    for y, mask in wide.items():
        for yy in range(max(0, y - by), min(height, y + by + 1)):
            out[yy] = out.get(yy, 0) | mask
    return out


def in_outline(box, radius, shoulder, px, py):
    """Whether the point lies in the notch on the top dock (the shape `outline_rows` samples)."""
    bx, by, bw, bh = box
    r = min(radius, bh, bw / 2)
    if bx <= px < bx + bw and by <= py < by + bh:
        corner_y = by + bh - r
        for cx, side in ((bx + r, -1), (bx + bw - r, 1)):
            if py > corner_y and (px - cx) * side > 0:
                return (px - cx) ** 2 + (py - corner_y) ** 2 <= r * r
        return True
    if by <= py < by + shoulder:
        for left, cx in ((bx - shoulder, bx - shoulder), (bx + bw, bx + bw + shoulder)):
            if left <= px < left + shoulder:
                return (px - cx) ** 2 + (py - (by + shoulder)) ** 2 >= shoulder ** 2
    return False


def near_outline(box, radius, shoulder, px, py, reach=EDGE_PX):
    """Whether a point within `reach` of the pixel's centre lies in the notch: its soft edge may
    blend there. (Where an edge runs nearly along a row, as a shoulder does at the screen edge, this
    reaches pixels a grown mask of pixel centres misses.)"""
    cx, cy = px + 0.5, py + 0.5
    steps = [i / 4 for i in range(-4 * reach, 4 * reach + 1)]
    return any(in_outline(box, radius, shoulder, cx + dx, cy + dy)
               for dx in steps for dy in steps if dx * dx + dy * dy <= reach * reach)


def outside_outline(desktop, shot, allowed, limit=2000, near=None):
    """(count, bounding box, an example) of the pixels of `shot` that differ from `desktop` (a shot
    that holds `shot`'s area) outside the `allowed` row masks (screen coordinates) and, when given,
    for which `near`(x, y) does not hold; None when there are none."""
    count, box, example = 0, None, None
    n = shot.channels
    for y in range(shot.height):
        was, now = desktop.segment(shot.top + y, shot.left, shot.width), shot.row(y)
        if was == now:
            continue
        sy = shot.top + y
        mask = allowed.get(sy, 0)
        for i in range(0, len(now), n):
            if was[i:i + 3] == now[i:i + 3]:
                continue
            sx = shot.left + i // n
            if mask >> sx & 1 or (near and near(sx, sy)):
                continue
            count += 1
            example = example or (sx, sy, tuple(now[i:i + 3]), tuple(was[i:i + 3]))
            box = (min(box[0], sx), min(box[1], sy), max(box[2], sx), max(box[3], sy)) if box else (sx, sy, sx, sy)
        if count > limit:  # enough to tell; the rest would only take time
            break
    return (count, box, example) if count else None


def only_the_notch(desktop, where, what, region=None, bound=OUTSIDE_BOUND_S):
    """Fails unless the screen at `region` (all of it when None) is `desktop` (a shot of the whole
    screen taken before the program started) outside the notch's closed outline, within `bound`
    seconds. The notch's box is read again at each look (`where`): a pill still growing after
    start-up takes the pointer over a smaller box than the one it ends with."""
    deadline = time.monotonic() + bound
    while True:
        box = where()
        width, height = screen_size()
        allowed = grown(outline_rows(box, CLOSED_RADIUS, SHOULDER, width, height), EDGE_PX, height)
        found = outside_outline(desktop, Shot(region or screen_region()), allowed,
                                near=lambda px, py: near_outline(box, CLOSED_RADIUS, SHOULDER, px, py))
        if not found or time.monotonic() > deadline:
            break
        time.sleep(0.3)
    if found:
        count, bbox, (px, py, seen, was) = found
        raise Failure(f"{what}: {count} pixels outside the notch's outline differ from the desktop, within "
                      f"{bbox} (at {px},{py} {seen} instead of {was}); the notch is {box}")


# ---- the program --------------------------------------------------------------------------------

# What GLib, GDK and GTK log as critical ("Gdk-CRITICAL **: ..."): a fault in the program.
CRITICAL = re.compile(r"-CRITICAL \*\*")
# Every program started here, in order, so that a run can be checked for such lines afterwards.
STARTED = []


class Notch:
    """The program and its notch window."""

    def __init__(self, binary, root, accessible=False, argv=None, extra_env=None):
        env = private_env(root)
        if accessible:
            env.pop("NO_AT_BRIDGE", None)  # the page is read through the accessibility tree
        env.update(extra_env or {})
        self.env = env
        self.binary = binary
        self.stderr_path = os.path.join(root, "quorvel.stderr")
        self.stderr = open(self.stderr_path, "w")
        self.app = App(binary, env, argv, stderr=self.stderr)
        STARTED.append(self)
        self.xid = None
        import shell_walk
        self.shapes = shell_walk.SHAPES = shell_walk.SHAPES or shell_walk.Shapes()

    def stop(self):
        self.app.stop()
        self.stderr.close()

    def criticals(self):
        """The lines of the program's standard error that GLib, GDK or GTK logged as critical."""
        with open(self.stderr_path, errors="replace") as log:
            return [line.rstrip() for line in log if CRITICAL.search(line)]

    def shown(self):
        """The notch window once the window manager has mapped it, or None."""
        ids = x("xdotool", "search", "--pid", str(self.app.process.pid), "--name", "^Quorvel$").split()
        for window in ids:
            info = window_info(window)
            if (info["width"], info["height"]) == WINDOW_SIZE and info["mapped"]:
                self.xid = int(window, 0)
                return self.xid
        return None

    def wait_shown(self):
        return wait_for("the notch window to be shown", self.shown, timeout=START_BOUND_S)

    def tray_icon_docked(self):
        """The program's tray icon in the desktop's XEmbed tray, or None: a small window of the
        program's, of its window class, that a window other than the root holds."""
        root = int(re.search(r"Window id: (0x[0-9a-f]+)", x("xwininfo", "-root")).group(1), 16)
        for window in x("xdotool", "search", "--pid", str(self.app.process.pid)).split():
            info = window_info(window)
            if info["width"] > 64 or info["height"] > 64 or "quorvel" not in x("xprop", "-id", window, "WM_CLASS"):
                continue
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)", x("xwininfo", "-tree", "-id", window))
            if parent and int(parent.group(1), 16) != root:
                return int(window)
        return None

    def origin(self):
        info = window_info(str(self.xid))
        return info["x"], info["y"]

    def hit_rect(self):
        """Where the window takes the pointer: the notch's hit rectangle (window coordinates), or
        None while it takes it nowhere or everywhere."""
        rects = self.shapes.rects(self.xid, self.shapes.INPUT)
        if len(rects) != 1 or (rects[0][2], rects[0][3]) == WINDOW_SIZE:
            return None
        return rects[0]

    def box(self):
        """The notch's box on the screen, from its hit rectangle, which holds the box and the page's
        margin (14 px on each side and below, on the top dock; one pixel more each way, as the hit
        test counts both edges)."""
        rect = wait_for("the window to take the pointer over the notch alone", self.hit_rect)
        hx, hy, hw, hh = rect
        ox, oy = self.origin()
        return (ox + hx + 14, oy + hy, hw - 1 - 28, hh - 1 - 14)

    def is_open(self):
        rect = self.hit_rect()
        return rect is not None and rect[3] > 300

    def is_closed(self):
        rect = self.hit_rect()
        return rect is not None and rect[3] < 100

    def region(self):
        """The window and the room beside it where a compositor may draw its shadow."""
        ox, oy = self.origin()
        width, height = screen_size()
        left, top = max(0, ox - SHADOW_REACH), max(0, oy - SHADOW_REACH)
        right = min(width, ox + WINDOW_SIZE[0] + SHADOW_REACH)
        bottom = min(height, oy + WINDOW_SIZE[1] + SHADOW_REACH)
        return (left, top, right - left, bottom - top)

    def pill_drawn(self):
        """The pill is on the screen: dark at the top centre and at both of its ends. (Whether the
        page has drawn its text yet is not asked: a starved web process may leave that for long.)"""
        ox, oy = self.origin()
        cx = ox + WINDOW_SIZE[0] // 2
        shot = Shot((cx - 120, oy + 4, 240, 8))
        return all(dark(shot.pixel(px, oy + 8)) for px in (cx - 110, cx, cx + 110))

    def wait_pill(self, bound=START_BOUND_S):
        wait_for("the pill at the top centre", self.pill_drawn, timeout=bound, interval=0.2)

    def allowed(self, radius=CLOSED_RADIUS):
        width, height = screen_size()
        return grown(outline_rows(self.box(), radius, SHOULDER, width, height), EDGE_PX, height)

    def only_the_notch(self, desktop, what, bound=OUTSIDE_BOUND_S):
        """Fails unless the screen around the notch's window (where its window and a shadow of it
        would show) is `desktop` (a shot of the whole screen taken before the program started)
        outside the notch's closed outline, within `bound` seconds."""
        only_the_notch(desktop, self.box, what, self.region(), bound)

    # -- the pointer

    def glide(self, x0, y0, x1, y1, step=12, pause=0.012):
        """The pointer from (x0, y0) to (x1, y1) in small XTest motions."""
        n = max(1, int(max(abs(x1 - x0), abs(y1 - y0)) / step))
        for i in range(1, n + 1):
            x("xdotool", "mousemove", str(round(x0 + (x1 - x0) * i / n)), str(round(y0 + (y1 - y0) * i / n)))
            time.sleep(pause)

    def open(self):
        """The pointer comes onto the pill from below and rests there until the panel is open and
        has stopped growing (its size overshoots a little before it rests)."""
        def opened():
            ox, oy = self.origin()
            cx = ox + WINDOW_SIZE[0] // 2
            self.glide(cx, oy + 400, cx, oy + 14)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if self.is_open():
                    return True
                time.sleep(0.1)
            return False
        wait_for("the panel to open under the pointer", opened, timeout=START_BOUND_S, interval=0.2)

        def resting():
            first = self.hit_rect()
            time.sleep(0.3)
            return first is not None and first == self.hit_rect() and first[3] > 300
        wait_for("the open panel to rest at its size", resting, timeout=START_BOUND_S)

    def leave(self):
        """The pointer leaves the panel downwards and goes to the far side of the screen; the panel
        closes."""
        ox, oy = self.origin()
        cx = ox + WINDOW_SIZE[0] // 2
        self.glide(cx, oy + 14, cx, oy + WINDOW_SIZE[1] + 60)
        self.glide(cx, oy + WINDOW_SIZE[1] + 60, cx + 600, oy + WINDOW_SIZE[1] + 200)
        wait_for("the panel to close", self.is_closed, timeout=START_BOUND_S)


# ---- the window manager -------------------------------------------------------------------------

def root_cardinal(name):
    found = re.search(r"=\s*(\d+)", x("xprop", "-root", name))
    return int(found.group(1)) if found else None


def window_desktop(xid):
    found = re.search(r"=\s*(\d+)", x("xprop", "-id", str(xid), "_NET_WM_DESKTOP"))
    return int(found.group(1)) if found else None


ALL_DESKTOPS = 0xFFFFFFFF


def switch_desktop(number):
    subprocess.run(["wmctrl", "-s", str(number)], check=True)
    wait_for(f"workspace {number}", lambda: root_cardinal("_NET_CURRENT_DESKTOP") == number)


def focused():
    """The client window that has the keyboard (0 for none)."""
    text = x("xdotool", "getwindowfocus").strip()
    return int(text) if text.isdigit() else 0


KEYS_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keys_window.py")


def window_title(xid):
    return x("xdotool", "getwindowname", str(xid)).rstrip("\n")


def type_into(xid, text, what, bound=60):
    """Types `text` with the keyboard wherever it is, and waits until the window `xid` (a keys window,
    keys_window.py) shows that it has received it."""
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    try:
        wait_for(f"the words typed into {what}", lambda: window_title(xid).endswith(text), timeout=bound)
    except Failure:
        raise Failure(f"the words typed with the keyboard at {what} did not arrive there: its title reads "
                      f"{window_title(xid)!r}")


class KeysWindow:
    """A keys window (keys_window.py) of its own program, shown: `name` is its WM_CLASS name; `args`
    go to keys_window.py (--at, --size; without --at the window manager places it)."""

    def __init__(self, name, *args):
        self.process = subprocess.Popen([sys.executable, KEYS_WINDOW, name, *args],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def mapped():
            for window in x("xdotool", "search", "--pid", str(self.process.pid), "--classname", name).split():
                if window_info(window)["mapped"]:
                    return int(window)
            return None
        try:
            self.xid = wait_for(f"the window {name} to be shown", mapped, timeout=START_BOUND_S)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        self.process.kill()
        self.process.wait()


class Bystanders:
    """Two plain windows, A and B, below where the notch's window lies, as the user's other windows. A
    has a text field that shows in its title what is typed into it (keys_window.py)."""

    def __init__(self):
        width, height = screen_size()
        alpha = KeysWindow("quorvel-alpha", "--at", f"120,{height - 220}")
        self.processes, self.ids = [alpha.process], {"A": alpha.xid}
        self.processes.append(subprocess.Popen(
            ["xmessage", "-name", "quorvel-beta", "-geometry", f"+{width - 520}+{height - 220}", "beta"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))

        def mapped():
            for window in x("xdotool", "search", "--classname", "quorvel-beta").split():
                if window_info(window)["mapped"]:
                    return int(window)
            return None
        self.ids["B"] = wait_for("the window beta to be shown", mapped, timeout=START_BOUND_S)

    def name_of(self, window, notch):
        if window == notch:
            return "notch"
        for name, xid in self.ids.items():
            if xid == window:
                return name
        return f"0x{window:x}" if window else "none"

    def activate(self, name):
        xid = self.ids[name]
        subprocess.run(["xdotool", "windowactivate", str(xid)], capture_output=True)
        wait_for(f"{name} to have the keyboard", lambda: focused() == xid)

    def alt_tabs(self, notch, count=6, bound=15):
        """Presses Alt+Tab `count` times and lists who had the keyboard after each press: the window
        manager's answer, once the focus has moved (or after `bound` seconds, when it did not)."""
        seen = []
        for _ in range(count):
            before = focused()
            subprocess.run(["xdotool", "key", "alt+Tab"], check=True)
            deadline = time.monotonic() + bound
            now = focused()
            while now == before and time.monotonic() < deadline:
                time.sleep(0.05)
                now = focused()
            # A window manager may pass the focus on in steps: the answer is where it rests.
            time.sleep(0.3)
            seen.append(self.name_of(focused(), notch))
        return seen

    def stop(self):
        for process in self.processes:
            process.kill()
            process.wait()
