"""What every look of the real program shows, judged by the screen's pixels (run as root; else 77).

usage: looks_e2e.py BINARY INVOKE SHOTS_DIR

The program runs in a network namespace of its own, on a private desktop, with a veth pair as its
only network: raw frames sent on the pair give the title bar the rates the test chooses (no
address is used, nothing leaves the namespace). In each look it checks, and writes screenshots of:
- Settings > Privacy: every switch's knob stands out from its track, switched on and off, with
  the pointer over it and with the keyboard's focus (whose ring must show); Settings > Behavior
  with the position locked: the disabled switches too;
- the title bar (the deck's foot) with short and long rates: no icon moves;
- in the classic and halo looks the left dock with "Icons + names" and the small island size: the
  tray is a column of icons without names, 52 px wide, inside the panel, and the wheel brings its
  last and first buttons into reach; the title bar holds still there as well;
- the rates of a fast link (jumbo frames on the pair, about 1 and 15 Gbit/s) in every look: the
  figures keep to their slots, the arrows stay whole, nothing moves, the deck's foot stays one row;
- Settings > Calendars, "Where to find the link" in every look: its items answer the pointer, turn
  their chevron, and open and close from the keyboard with the focus ring showing;
- in the classic and halo looks the tray with "Icons + names" at the default and the compact width:
  icons on one row, names on one line and apart, all inside the panel;
- what a screen reader hears for a row of the Usage page (a seeded application) and of the
  Clipboard page (a text held on the desktop's clipboard).
"""
import collections
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LINK = ("qvrate0", "qvrate1")
WINDOW_HEIGHT = 680           # the notch window; a side dock centres the panel in it
TOP_LARGE = (860, 628)        # the open panel with the default (large) island size
SIDE_SMALL = (860, 524)       # on a side dock with the small island size: the shortest panel
SIDE_COLUMN_PX, SIDE_BUTTON_PX = 52, 36
RUN_BOUND_S = 840             # the whole run, well inside the test runner's limit


def run_in_own_network():
    """The outer run: the desktop, the test and the program in a network namespace of their own.
    There Xvfb finds every display number free (abstract sockets are per namespace) and would take
    the socket file in /tmp/.X11-unix of a desktop outside, and an Xvfb in another namespace could
    take ours: the run mounts a folder of its own over /tmp/.X11-unix, and nothing else, so the
    checkout stays in sight wherever it is. The accessibility bus keys its socket by display number
    in the runtime folder, so the run gets a runtime and cache folder of its own as well."""
    if os.geteuid() != 0:
        print("skipped: needs root for a private network namespace")
        return 77
    for tool in ("unshare", "ip"):
        if shutil.which(tool) is None:
            print(f"FAIL {tool} is missing (scripts/install-deps.sh installs it)", file=sys.stderr)
            return 1
    own = tempfile.mkdtemp(prefix="quorvel-looks-run-")
    try:
        env = dict(os.environ, QUORVEL_LOOKS_NETNS="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"):
            env.pop(name, None)  # a desktop of its own, whoever starts it
        for name in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME"):
            env[name] = os.path.join(own, name.lower())
            os.mkdir(env[name], 0o700)
        sockets = ('mkdir -p -m 1777 /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix '
                   '&& exec bash "$@"')
        # Its own process group, so a run past the bound is ended whole: the desktop's script tears
        # down Xvfb and the window manager on SIGTERM, and the namespaces go with their last process.
        inner = subprocess.Popen(["unshare", "--net", "--mount", "--", "bash", "-c", sockets, "looks",
                                  os.path.join(ROOT, "scripts", "with-desktop.sh"),
                                  sys.executable, os.path.abspath(__file__), *sys.argv[1:]], env=env,
                                 start_new_session=True)
        try:
            return inner.wait(timeout=RUN_BOUND_S)
        except subprocess.TimeoutExpired:
            print(f"FAIL the run took longer than {RUN_BOUND_S} s; ended", file=sys.stderr)
            os.killpg(inner.pid, signal.SIGTERM)
            try:
                inner.wait(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(inner.pid, signal.SIGKILL)
                inner.wait()
            return 1
    finally:
        shutil.rmtree(own, ignore_errors=True)


if __name__ == "__main__" and os.environ.get("QUORVEL_LOOKS_NETNS") != "1":
    sys.exit(run_in_own_network())

sys.path.insert(0, HERE)
import shell_walk as sw  # noqa: E402
from shell_walk import Walk, click, extents, find, name, role, wait_quietly  # noqa: E402
from app_e2e import Failure, check, wait_for, window_info  # noqa: E402

# ---- the rates -----------------------------------------------------------------------------------


class Traffic:
    """Raw Ethernet frames both ways over the veth pair at a chosen rate (bytes per second)."""

    def __init__(self):
        subprocess.run(["ip", "link", "add", LINK[0], "type", "veth", "peer", "name", LINK[1]], check=True)
        for link in LINK:
            subprocess.run(["ip", "link", "set", link, "up"], check=True)
        self.rate = 0
        self.sockets = []
        for link in LINK:
            s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
            s.settimeout(0.2)  # a full queue drops a frame instead of holding the sender
            s.bind((link, 0))
            self.sockets.append(s)
        # Broadcast, from a local address, of the local experimental type, padded to a full frame.
        self.frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + b"\x88\xb5" + bytes(1486)
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        tick = 0.05
        while not self.stopping:
            started = time.monotonic()
            frames = int(self.rate * tick / len(self.frame))
            for _ in range(frames):
                for s in self.sockets:
                    try:
                        s.send(self.frame)
                    except OSError:
                        pass
            time.sleep(max(0.0, tick - (time.monotonic() - started)))

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)


# ---- pixels ------------------------------------------------------------------------------------

def pixel(x, y):
    data = sw.grab((x, y, 1, 1)).get_pixels()
    return tuple(data[:3])


def luminance(rgb):
    def lin(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


KNOB_CONTRAST = 2.0          # knob against its track, enabled
KNOB_CONTRAST_DISABLED = 1.5  # and dimmed
CHECK_BOUND_S = 5.0           # a control's own change (easing, hover, focus ring) reaching the screen


def knob_and_track(node):
    """The colours at the knob's centre and at the free end of the track, from the switch's box and
    its checked state: the knob sits at the end the state names."""
    left, top, width, height = extents(node)
    mid = top + height // 2
    on = sw.has_state(node, sw.Atspi.StateType.CHECKED)
    knob_x = left + width - height // 2 if on else left + height // 2
    free_x = left + height // 2 if on else left + width - height // 2
    return pixel(knob_x, mid), pixel(free_x, mid), on


def marked_width(pixbuf):
    """How wide the marks on a plain surface are: the span of columns holding a pixel that differs
    clearly from the surface (the most common colour)."""
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    width, height = pixbuf.get_width(), pixbuf.get_height()
    rows = [[tuple(data[r * stride + c * n:r * stride + c * n + 3]) for c in range(width)] for r in range(height)]
    surface = collections.Counter(p for row in rows for p in row).most_common(1)[0][0]
    marked = [c for c in range(width) if any(contrast(row[c], surface) >= 1.6 for row in rows)]
    return marked[-1] - marked[0] + 1 if marked else 0


def look_of(node, margin=5):
    """The pixels of the control and a margin around it."""
    left, top, width, height = extents(node)
    return bytes(sw.grab((left - margin, top - margin, width + 2 * margin, height + 2 * margin)).get_pixels())


def ring_shows(node):
    """Whether a ring is drawn just outside the control: a pixel 3 px out from each side differs
    from the pixel 8 px out (the row's surface)."""
    left, top, width, height = extents(node)
    cy, cx = top + height // 2, left + width // 2
    pairs = [((left - 3, cy), (left - 8, cy)), ((left + width + 2, cy), (left + width + 7, cy)),
             ((cx, top - 3), (cx, top - 8)), ((cx, top + height + 2), (cx, top + height + 7))]
    return sum(contrast(pixel(*a), pixel(*b)) >= 1.5 for a, b in pairs) >= 3


# ---- the checks ---------------------------------------------------------------------------------


class Looks(Walk):
    def __init__(self, *args):
        super().__init__(*args)
        self.problems = []
        self.side = None  # "left" while the notch is on the left dock

    def note(self, ok, message):
        if not ok:
            self.problems.append(f"{self.look}: {message}")
            print(f"FAIL {self.look}: {message}", file=sys.stderr, flush=True)

    def refresh_origin(self):
        """The window's place, after a change of dock moved it."""
        def placed():
            info = window_info(self.window)
            return (info["x"], info["y"]) if info["width"] > 0 else None
        self.origin = wait_for("the window's place", placed)
        sw.WINDOW["origin"] = self.origin
        self.pane_region = None

    def reopen_at(self, placed, pill, dock):
        """Unpins and closes the panel so the host moves the window to its new dock, then rests the
        pointer on the pill there and pins the panel open again."""
        sw.x("xdotool", "key", "ctrl+space")
        sw.x("xdotool", "key", "Escape")
        sw.x("xdotool", "mousemove", "960", "700")
        wait_for(f"the window on the {dock} dock", lambda: placed(window_info(self.window)), timeout=60)
        self.refresh_origin()

        def opened():
            px, py = pill(self.origin)
            sw.x("xdotool", "mousemove", str(px + 200), str(py + 200))
            time.sleep(0.2)
            sw.x("xdotool", "mousemove", str(px), str(py))
            return wait_quietly(lambda: self.shape() == sw.PANEL_SIZE, 3.0)
        wait_for(f"the panel to open on the {dock} dock", opened, timeout=60, interval=0.1)
        sw.x("xdotool", "key", "ctrl+space")
        self.wait_panel_drawn()

    def switch(self, label):
        """The switch on the page (checkable: the title bar's "Lock position" is a button of that name)."""
        return wait_for(f"the switch {label!r}", lambda: self.page.node(
            lambda n: role(n) == "toggle button" and name(n) == label and sw.has_state(n, sw.Atspi.StateType.CHECKABLE)),
            timeout=sw.PAINT_BOUND_S)

    def shows(self, probe):
        """Whether the screen comes to show what `probe` looks for: the page is on screen already, but
        a switch eases into place, and a hover or a focus ring is drawn a little after the tree has it."""
        return wait_quietly(probe, CHECK_BOUND_S, interval=0.1)

    def still_look(self, node):
        """The control's look once it holds still: the page may still be easing into its place by a
        fraction of a pixel, which a look to compare with must not catch."""
        seen = [look_of(node)]
        def still():
            time.sleep(sw.SETTLE_S)
            seen.append(look_of(node))
            return seen[-1] == seen[-2]
        self.shows(still)
        return seen[-1]

    def rest_pointer(self):
        """The pointer on the panel's title, over no control."""
        sw.pointer_to(self.origin[0] + 40, self.origin[1] + 24, "the title")

    def check_knob(self, label, state, bound=KNOB_CONTRAST):
        node = self.switch(label)
        reading = None
        def stands_out():
            nonlocal reading
            reading = knob_and_track(node)
            return contrast(*reading[:2]) >= bound
        self.shows(stands_out)
        knob, track, on = reading
        ratio = contrast(knob, track)
        self.note(ratio >= bound, f"{label!r} ({'on' if on else 'off'}, {state}): knob {knob} on track {track}, "
                                  f"contrast {ratio:.2f} (needs {bound})")

    def switches(self):
        """Settings > Privacy: "Enable usage analytics" starts on, "Pause tracking" off."""
        self.go_settings_page("Privacy")
        self.rest_pointer()
        on, off = self.switch("Enable usage analytics"), self.switch("Pause tracking")
        check(sw.has_state(on, sw.Atspi.StateType.CHECKED) and not sw.has_state(off, sw.Atspi.StateType.CHECKED),
              "Privacy does not start with analytics on and tracking not paused")
        for label in ("Enable usage analytics", "Pause tracking"):
            self.check_knob(label, "at rest")
        sw.save_shot(self.panel_region(), os.path.join(self.shots, f"{self.look.lower()}-privacy-switches.png"))
        for label in ("Enable usage analytics", "Pause tracking"):
            node = self.switch(label)
            at_rest = self.still_look(node)
            left, top, width, height = extents(node)
            sw.pointer_to(left + width // 2, top + 2, repr(label))  # over the track, clear of the knob
            self.note(self.shows(lambda: look_of(node) != at_rest), f"{label!r}: hovering changes nothing on screen")
            self.check_knob(label, "hovered")
            self.rest_pointer()
            self.shows(lambda: look_of(node) == at_rest)  # the hover let go
        # Keyboard focus, as a keyboard user moves it: onto the switch above, Tab to the one that is
        # off, Shift+Tab back to the one that is on.
        sw.Atspi.Component.grab_focus(self.switch("Enable usage analytics"))
        for key, label in (("Tab", "Pause tracking"), ("shift+Tab", "Enable usage analytics")):
            sw.x("xdotool", "key", key)
            self.note(wait_quietly(lambda: sw.has_state(self.switch(label), sw.Atspi.StateType.FOCUSED), CHECK_BOUND_S),
                      f"{key} did not bring the focus to {label!r}")
            self.note(self.shows(lambda: ring_shows(self.switch(label))), f"{label!r} shows no focus ring")
            self.check_knob(label, "focused")
            sw.save_shot(self.panel_region(), os.path.join(self.shots, f"{self.look.lower()}-privacy-focus-"
                                                                        f"{label.split()[0].lower()}.png"))

    def disabled_switches(self):
        """Settings > Behavior with the position locked: the two switches it disables."""
        self.go_settings_page("Behavior")
        self.rest_pointer()
        self.check_knob("Move automatically", "enabled")
        enabled = self.still_look(self.switch("Move automatically"))
        click(self.switch("Lock position"), self.pane())
        wait_for("the switches to be disabled", lambda: not sw.has_state(self.switch("Move automatically"),
                                                                          sw.Atspi.StateType.ENABLED))
        self.rest_pointer()
        self.note(self.shows(lambda: look_of(self.switch("Move automatically")) != enabled),
                  "a disabled switch looks like an enabled one")
        for label in ("Move automatically", "Snap when dragged"):
            self.check_knob(label, "disabled", KNOB_CONTRAST_DISABLED)
        sw.save_shot(self.panel_region(), os.path.join(self.shots, f"{self.look.lower()}-behavior-locked.png"))
        click(self.switch("Lock position"), self.pane())
        wait_for("the switches to be enabled again", lambda: sw.has_state(self.switch("Move automatically"),
                                                                          sw.Atspi.StateType.ENABLED))

    def missed_press(self, message):
        self.note(False, message)

    # -- the title bar

    def rate_text(self):
        """The rates as the title bar says them ("Download 0, upload 12K", its tooltip), or the
        deck's foot ("CPU 3% RAM 40% 12K"), from the accessibility tree."""
        if self.look == "Deck":
            glance = self.page.node(lambda n: role(n) == "landmark" and name(n) == "At a glance")
            foot = find(glance, lambda n: role(n) == "push button" and "CPU" in name(n) + sw.text_of(n, 200)) if glance else None
            return "Download " + (name(foot) + " " + sw.text_of(foot, 200)).split()[-1] if foot is not None else ""
        # The figures are the texts just before the title bar's Settings button.
        settings = self.page.button("Settings")
        bar = settings.get_parent() if settings is not None else None
        found = []
        for n in sw.children(bar) if bar is not None else []:
            if n == settings or name(n) == "Settings":
                break
            found += [t for t in re.split(r"[\s\ufffc]+", sw.text_of(n, 80)) if re.fullmatch(r"[0-9][0-9.]*[KM]?", t)]
        return f"Download {found[-2]}, upload {found[-1]}" if len(found) >= 2 else ""

    def icons(self):
        """Screen x of every icon button in the title bar (the deck: its foot's settings button)."""
        if self.look == "Deck":
            glance = self.page.node(lambda n: role(n) == "landmark" and name(n) == "At a glance")
            found = find(glance, lambda n: role(n) == "push button" and name(n) == "Settings")
            return {"Settings": extents(found)[0]} if found is not None else {}
        out = {}
        for label in ("Lock", "Sleep", "Screenshot", "Mute", "Mute microphone", "Devices", "Clock", "Emoji", "Camera",
                      "Settings", "Lock position", "Close panel"):
            node = self.page.button(label)
            if node is not None:
                out[label] = extents(node)[0]
        return out

    def at_rate(self, traffic, rate, kind, shown, where):
        """The title bar's icons and rates text once the rates read as `shown` says, with its screenshot."""
        traffic.rate = rate
        try:
            wait_for(f"{kind} rates", lambda: shown(self.rate_text()), timeout=30)
        except Failure:
            raise Failure(f"the rates never read {kind} (they read {self.rate_text()!r})") from None
        icons, text = self.icons(), self.rate_text()
        sw.save_shot(self.chrome_region(), os.path.join(self.shots, f"{self.look.lower()}-{where}-rates-{kind}.png"))
        return icons, text

    def title_bar(self, traffic, where):
        self.go_tool(self.look, "Home")
        before, text_before = self.at_rate(traffic, 0, "short", short_rates, where)
        # About 13.6 Mbit/s each way: "13.6M".
        after, text_after = self.at_rate(traffic, 1_700_000, "long", long_rates, where)
        traffic.rate = 0
        check(before and before.keys() == after.keys(), f"the title bar's icons were not found ({before}, {after})")
        moved = {k: (before[k], after[k]) for k in before if before[k] != after[k]}
        self.note(not moved, f"{where}: icons moved when the rates went from {text_before!r} to {text_after!r}: {moved}")
        if not moved:
            print(f"{self.look} / {where}: {len(before)} icons held still from {text_before!r} to {text_after!r}",
                  flush=True)

    def chrome_region(self):
        left, top, width, height = self.panel_box()
        if self.look == "Deck":
            return (left, top + height - 60, 240, 60)
        return (left, top, width, 50)

    def panel_box(self):
        """The open panel on the screen: what the window draws (on a side dock the panel sits in
        the middle of its window's height)."""
        rects = sw.SHAPES.rects(int(self.window, 0), sw.Shapes.BOUNDING)
        check(rects, "the window draws nothing")
        left, top = min(r[0] for r in rects), min(r[1] for r in rects)
        right, bottom = max(r[0] + r[2] for r in rects), max(r[1] + r[3] for r in rects)
        return (self.origin[0] + left, self.origin[1] + top, right - left, bottom - top)

    def panel_region(self):
        return self.panel_box()

    def pane(self):
        if self.pane_region is None and self.side and self.look != "Deck":
            left, top, width, height = self.panel_box()
            inner = left + 12 + SIDE_COLUMN_PX + 8  # right of the tray column
            self.pane_region = (inner, top + 50, left + width - 12 - inner, height - 50 - 10)
        return super().pane()

    def take_look(self, look):
        if look == self.look:
            return
        self.choose("Appearance", look)
        self.look, self.pane_region = look, None

    def choose(self, settings_page, option):
        self.go_settings_page(settings_page)
        self.choose_option(option)

    def resize_to(self, what, size=None):
        """Chooses the size `what` (an island size or a width), which the panel takes while it
        stays open: `size`, or without it whatever other size holds for half a second. Returns
        once the screen shows the page at its new place: the page's back button, which moves with
        the panel and looks the same, is drawn where the tree now places it."""
        self.go_settings_page("Appearance")
        heading = self.page.button("Appearance", roles=("push button",))
        look, before = sw.grab(extents(heading)), self.shape()
        self.choose_option(what)
        if size is None:
            sizes = []
            def changed():  # the size eases in
                sizes.append(self.shape())
                time.sleep(0.5)
                return sizes[-1] if sizes[-1] not in (None, before) and sizes[-1] == self.shape() else None
            size = wait_for(f"the panel to take its {what} size", changed, interval=0)
        else:
            wait_for(f"the panel to take the {what} size {size}", lambda: self.shape() == size)
        sw.PANEL_SIZE, self.pane_region = size, None
        check(self.shows(lambda: sw.alike(sw.grab(sw.settled_extents(heading)), look)),
              f"the screen does not show the panel at its {what} size")
        return size

    # -- the side dock

    def tray_buttons(self):
        tray = wait_for("the tray", lambda: self.page.node(lambda n: role(n) == "landmark" and name(n) == "Quorvel tools"))
        return tray, [n for n in sw.children(tray) if role(n) == "push button"]

    def click_in_column(self, tray, button):
        """Scrolls the side column with the wheel until the button shows whole inside it, then
        clicks it, as a user reaches a tool below the fold."""
        label = name(button)
        def press():
            for _ in range(40):
                tl, tt, tw, th = extents(tray)
                bl, bt, bw, bh = sw.settled_extents(button)
                if bt >= tt and bt + bh <= tt + th:
                    break
                sw.pointer_to(tl + tw // 2, tt + th // 2, "the side column")
                sw.x("xdotool", "click", "5" if bt + bh > tt + th else "4")
            else:
                raise Failure(f"side column: the wheel does not bring {label!r} into view "
                              f"(button at {bt}..{bt + bh}, column {tt}..{tt + th})")
            return click(button)
        self.go_to(label, press)

    def side_dock(self, traffic):
        """The left dock with "Icons + names" chosen and the small island size: the tray is a
        column of icons without names, 52 px wide and inside the panel, whose every button the
        wheel brings into reach; the title bar holds still there as well."""
        self.choose("Navigation", "Icons + names")
        self.choose("Display", "Left")
        self.side = "left"
        self.reopen_at(lambda info: info["x"] == 0, lambda o: (o[0] + 14, o[1] + WINDOW_HEIGHT // 2), "left")
        self.resize_to("small", SIDE_SMALL)
        tray, buttons = self.tray_buttons()
        check(len(buttons) >= 10, f"the side tray holds {len(buttons)} buttons")
        wrong = []
        def column_right():  # the size eases in
            wrong[:] = column_faults(self.panel_box(), tray, buttons)
            return not wrong
        self.shows(column_right)
        for fault in wrong:
            self.note(False, f"side column: {fault}")
        sw.save_shot(self.panel_region(), os.path.join(self.shots, f"{self.look.lower()}-left-dock.png"))
        self.click_in_column(tray, buttons[-1])
        sw.save_shot(self.panel_region(), os.path.join(self.shots, f"{self.look.lower()}-left-dock-scrolled.png"))
        self.click_in_column(tray, buttons[0])
        self.title_bar(traffic, "left-dock")
        self.resize_to("large", TOP_LARGE)
        self.choose("Display", "Top")
        self.side = None
        self.reopen_at(lambda info: info["y"] == 0 and info["x"] > 0, lambda o: (o[0] + sw.PANEL_SIZE[0] // 2, o[1] + 14),
                       "top")
        self.choose("Navigation", "Icons")


def column_faults(panel, tray, buttons):
    """What is wrong with the side tray as the tree places it and the screen shows it: a column
    52 px wide inside the panel, of 36 px square buttons that show their icons without names."""
    px, py, pw, ph = panel
    tl, tt, tw, th = extents(tray)
    faults = []
    if tw != SIDE_COLUMN_PX:
        faults.append(f"{tw} px wide (needs {SIDE_COLUMN_PX})")
    if not (px <= tl and tl + tw <= px + pw and py <= tt and tt + th <= py + ph):
        faults.append(f"at {tl},{tt} {tw}x{th} it reaches outside the panel at {px},{py} {pw}x{ph}")
    sizes = {name(b): extents(b)[2:] for b in buttons}
    wrong = {label: size for label, size in sizes.items() if size != (SIDE_BUTTON_PX, SIDE_BUTTON_PX)}
    if wrong:
        faults.append(f"buttons not {SIDE_BUTTON_PX} px square: {wrong}")
    for button in buttons:
        bl, bt, bw, bh = extents(button)
        if bt < tt or bt + bh > tt + th:  # beyond the column's fold: it scrolls
            continue
        # An icon is an 18 px glyph; a name under it would be text wider than that. The band below
        # the icon's middle holds the name where a tray shows names, and is clear of the unread badge.
        width = marked_width(sw.grab((bl, bt + bh * 6 // 10, bw, bh - bh * 6 // 10 - 1)))
        if width > 20:
            faults.append(f"the {name(button)!r} button shows more than its icon (marks {width} px wide in its "
                          f"lower band)")
    return faults


# ---- long rates, tray names and the calendar link help (each a check of its own) -------------------

class Flood:
    """Jumbo frames both ways over the veth pair, one sender per end: the rates of a fast link
    (about 1 and 15 Gbps), which frames of 1500 bytes from one thread cannot carry."""
    MTU = 65000

    def __init__(self):
        for link in LINK:
            subprocess.run(["ip", "link", "set", link, "mtu", str(self.MTU)], check=True)
        self.frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x02" + b"\x88\xb5" + bytes(self.MTU)
        self.rate = 0
        self.stopping = False
        self.threads = []
        for link in LINK:
            s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
            s.settimeout(0.2)
            s.bind((link, 0))
            self.threads.append(threading.Thread(target=self._run, args=(s,), daemon=True))
        for thread in self.threads:
            thread.start()

    def _run(self, sock):
        tick = 0.05
        while not self.stopping:
            started = time.monotonic()
            for _ in range(int(self.rate * tick / len(self.frame))):
                try:
                    sock.send(self.frame)
                except OSError:
                    pass
            time.sleep(max(0.0, tick - (time.monotonic() - started)))

    @staticmethod
    def sent():
        with open(f"/sys/class/net/{LINK[0]}/statistics/tx_bytes") as counter:
            return int(counter.read())

    def carried(self, seconds=1.0):
        """Bytes per second the pair carries now, from its own counter."""
        before, started = self.sent(), time.monotonic()
        time.sleep(seconds)
        return (self.sent() - before) / (time.monotonic() - started)

    def stop(self):
        self.stopping = True
        for thread in self.threads:
            thread.join(timeout=5)


def ink_columns(region):
    """Screen x of the columns in the region that hold a mark on its surface (the commonest colour)."""
    left = region[0]
    pixbuf = sw.grab(region)
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    width, height = pixbuf.get_width(), pixbuf.get_height()
    rows = [[tuple(data[r * stride + c * n:r * stride + c * n + 3]) for c in range(width)] for r in range(height)]
    surface = collections.Counter(p for row in rows for p in row).most_common(1)[0][0]
    return [left + c for c in range(width) if any(contrast(row[c], surface) >= 1.6 for row in rows)]


def ink_rows(region):
    """Screen y of the rows in the region that hold a mark on its surface."""
    left, top, width, height = region
    pixbuf = sw.grab(region)
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    rows = [[tuple(data[r * stride + c * n:r * stride + c * n + 3]) for c in range(width)] for r in range(height)]
    surface = collections.Counter(p for row in rows for p in row).most_common(1)[0][0]
    return [top + r for r, row in enumerate(rows) if any(contrast(p, surface) >= 1.6 for p in row)]


def rate_frame(looks):
    """Where the rates stand and what must hold still around their figures: the boxes of the
    buttons beside them, and the pixels of the arrows and of the gaps either side of the figures.
    Classic and halo: the band of the title bar between the quick strip and the Settings button
    (the rates stand first in it, so its first marks are the arrows). Deck: the foot's button,
    whose upper row holds the names and the arrow, and the gap after it."""
    if looks.look == "Deck":
        glance = looks.page.node(lambda n: role(n) == "landmark" and name(n) == "At a glance")
        tile = find(glance, lambda n: role(n) == "push button" and "CPU" in name(n) + sw.text_of(n, 200))
        settings = find(glance, lambda n: role(n) == "push button" and name(n) == "Settings")
        check(tile is not None and settings is not None, "the deck's foot was not found")
        tl, tt, tw, th = extents(tile)
        sl, st, sw_, sh = extents(settings)
        boxes = {"foot": (tl, tt, tw, th), "Settings": (sl, st, sw_, sh)}
        regions = {"names and arrow": (tl, tt, tw, th // 2), "after the figure": (tl + tw, tt, sl - tl - tw, th)}
        return boxes, regions
    camera, settings = looks.page.button("Camera"), looks.page.button("Settings")
    check(camera is not None and settings is not None, "the title bar's Camera or Settings button was not found")
    cl, ct, cw, ch = extents(camera)
    sl, st, sw_, sh = extents(settings)
    band = (cl + cw + 2, st, sl - cl - cw - 3, sh)
    marks = ink_columns(band)
    check(marks, "no rates in the title bar")
    # The arrows are the first run of marked columns; the figures start after the blank columns
    # that follow it.
    arrows, end = marks[0], marks[0]
    while end + 1 in marks:
        end += 1
    figure = next((c for c in marks if c > end), sl)
    boxes = {label: extents(looks.page.button(label)) for label in ("Camera", "Settings", "Lock position", "Close panel")}
    regions = {"arrows": (arrows - 1, st, figure - arrows, sh), "before the rates": (band[0], st, arrows - 1 - band[0], sh),
               "before Settings": (sl - 7, st, 6, sh)}
    return boxes, regions


def fast_link_rates(looks, flood):
    """The rates a fast link gives ("1088M" near 1 Gbps, five figures near 15 Gbps) in the title
    bar (the deck's foot): the figures keep to their slots, the arrows stay whole and in place, no
    button moves, and the deck's foot stays one row. A rate the machine cannot carry over the pair
    is reported and left to the page-level test of every figure the format gives."""
    looks.go_tool(looks.look, "Home")
    sw.pointer_to(looks.origin[0] + 40, looks.origin[1] + 24, "the title")
    wait_for("short rates", lambda: short_rates(looks.rate_text()), timeout=30)
    settled_look(looks.chrome_region(), "the title bar")
    boxes, regions = rate_frame(looks)
    pixels = {k: look_of_region(r) for k, r in regions.items()}
    sw.save_shot(looks.chrome_region(), os.path.join(looks.shots, f"{looks.look.lower()}-rates-0.png"))
    for kind, rate, pattern in (("1 Gbps", 136_000_000, r"[0-9]{4}M"), ("15 Gbps", 1_865_000_000, r"[0-9]{5}M")):
        flood.rate = rate
        try:
            wait_for(f"rates of {kind}", lambda: (lambda f: f and all(re.fullmatch(pattern, x) for x in f))(
                figures(looks.rate_text())), timeout=30)
        except Failure:
            carried = flood.carried()
            if carried * 8 < (1e9 if pattern.endswith("{4}M") else 1e10):
                print(f"{looks.look}: the pair carries {carried * 8 / 1e9:.1f} Gbit/s here, short of {kind}; "
                      f"the page-level test covers such figures", flush=True)
                continue
            looks.note(False, f"{kind}: the pair carries {carried * 8 / 1e9:.1f} Gbit/s but the rates read "
                              f"{looks.rate_text()!r}")
            continue
        settled_look(looks.chrome_region(), "the title bar")
        text = looks.rate_text()
        now_boxes, regions_now = rate_frame(looks) if looks.look == "Deck" else (
            {k: extents(looks.page.button(k)) for k in boxes}, regions)
        sw.save_shot(looks.chrome_region(), os.path.join(looks.shots, f"{looks.look.lower()}-rates-{kind.replace(' ', '')}.png"))
        moved = {k: (boxes[k], now_boxes[k]) for k in boxes if boxes[k] != now_boxes[k]}
        looks.note(not moved, f"{text!r}: moved {moved}")
        changed = [k for k, r in regions_now.items() if look_of_region(r) != pixels[k]]
        looks.note(not changed, f"{text!r}: the pixels of {changed} changed (a figure left its slot or covered "
                                f"its arrow)")
        if not moved and not changed:
            print(f"{looks.look}: {text!r} kept to its slot; {len(boxes)} boxes held still", flush=True)
    flood.rate = 0


def ring_inside(node):
    """Whether a ring is drawn just inside the control's edges (a row as wide as its page, whose
    scrolling would cut a ring drawn outside): a pixel 1 px in from each side differs from the
    pixel 6 px in (the row's face)."""
    left, top, width, height = extents(node)
    cy, cx = top + height // 2, left + width // 2
    pairs = [((left + 1, cy), (left + 6, cy)), ((left + width - 2, cy), (left + width - 7, cy)),
             ((cx, top + 1), (cx, top + 6)), ((cx, top + height - 2), (cx, top + height - 7))]
    return sum(contrast(pixel(*a), pixel(*b)) >= 1.5 for a, b in pairs) >= 3


def look_of_region(region):
    return bytes(sw.grab(region).get_pixels())


def settled_look(region, what):
    """The region's pixels once they hold still (a busy machine paints a page a while after its
    accessibility tree has it)."""
    seen = [look_of_region(region)]

    def still():
        time.sleep(0.25)
        seen.append(look_of_region(region))
        return seen[-1] == seen[-2]
    wait_for(f"{what} to hold still on screen", still, timeout=sw.PAINT_BOUND_S, interval=0)
    return seen[-1]


def tray_names(looks, width):
    """Classic and halo with "Icons + names" (at the default width, "wide", and "compact"): every
    icon of the tray on one row, every name on one line, neighbouring names apart, and the tray
    inside the panel."""
    tray, buttons = looks.tray_buttons()
    px, py, pw, ph = looks.panel_box()
    settled_look(extents(tray), "the tray")
    tl, tt, tw, th = extents(tray)
    looks.note(px <= tl and tl + tw <= px + pw, f"{width}: the tray at {tl}..{tl + tw} reaches outside the panel "
                                                f"at {px}..{px + pw}")
    middles, name_tops, spans, names = {}, {}, {}, []
    for button in buttons:
        bl, bt, bw, bh = extents(button)
        looks.note(px <= bl and bl + bw <= px + pw, f"{width}: {name(button)!r} lies outside the panel")
        # The icon: the marks in its 18 px column in the button's upper half (the unread badge sits
        # further right). Glyphs differ in height, so their middles are compared.
        icon = ink_rows((bl + bw // 2 - 9, bt + 1, 18, bh // 2 + 2))
        middles[name(button)] = (icon[0] + icon[-1]) / 2 if icon else None
        # The name: the marks in the band under the icon; every name starts with a capital, so
        # names on one line have their first marks on one row.
        band = (bl + 1, bt + bh // 2 + 4, bw - 2, bh - bh // 2 - 5)
        rows, columns = ink_rows(band), ink_columns(band)
        name_tops[name(button)] = rows[0] if rows else None
        spans[name(button)] = rows[-1] - rows[0] + 1 if rows else 0
        names.append((name(button), columns[0] if columns else None, columns[-1] if columns else None))
    known = [m for m in middles.values() if m is not None]
    looks.note(len(known) == len(middles) and max(known) - min(known) <= 2.5,
               f"{width}: the icons do not stand on one row (their middles: {middles})")
    looks.note(None not in name_tops.values() and len(set(name_tops.values())) == 1,
               f"{width}: the names do not stand on one row (their tops: {name_tops})")
    tall = {k: v for k, v in spans.items() if v > 13}
    looks.note(not tall, f"{width}: names on more than one line (marks {tall} px high)")
    close = [f"{a[0]} / {b[0]} ({b[1] - a[2] - 1} px)" for a, b in zip(names, names[1:])
             if a[2] is not None and b[1] is not None and b[1] - a[2] - 1 < 6]
    looks.note(not close, f"{width}: names closer than 6 px: {close}")
    print(f"{looks.look} / {width}: {len(buttons)} tray buttons with names judged", flush=True)
    sw.save_shot((px, py + ph - 70, pw, 70), os.path.join(looks.shots, f"{looks.look.lower()}-tray-names-{width}.png"))


def check_tray_names(looks):
    """The tray with names, seen from settings pages (no tray button is the current one there)."""
    looks.choose("Navigation", "Icons + names")
    tray_names(looks, "wide")
    narrow = looks.resize_to("compact")
    check(narrow[0] < TOP_LARGE[0], f"the compact panel is {narrow[0]} px wide, not narrower than {TOP_LARGE[0]}")
    tray_names(looks, "compact")
    looks.resize_to("wide", TOP_LARGE)
    looks.choose("Navigation", "Icons")


def link_help(looks):
    """Settings > Calendars, "Where to find the link": its items answer the pointer, turn their
    chevron and open, and the keyboard reaches, opens and closes them with the focus ring showing."""
    looks.go_settings_page("Calendars")
    items = ["Google Calendar", "Outlook / Microsoft 365", "iCloud"]
    item = lambda label: wait_for(f"the item {label!r}", lambda: looks.page.button(label, roles=("push button", "toggle button")),
                                  timeout=sw.PAINT_BOUND_S)  # noqa: E731
    expanded = lambda label: sw.has_state(item(label), sw.Atspi.StateType.EXPANDED)  # noqa: E731
    check(not any(expanded(label) for label in items), "an item of the link help starts open")
    node = item(items[0])
    left, top, width, height = extents(node)
    chevron = (left + 2, top + 2, 24, height - 4)
    sw.pointer_to(looks.origin[0] + 40, looks.origin[1] + 24, "the title")
    settled_look(looks.pane(), "the Calendars page")
    at_rest, chevron_closed = look_of(node), look_of_region(chevron)
    sw.pointer_to(left + width // 2, top + height // 2, repr(items[0]))
    looks.note(looks.shows(lambda: look_of(node) != at_rest), f"{items[0]!r}: hovering changes nothing on screen")
    click(node, looks.pane())
    looks.note(wait_quietly(lambda: expanded(items[0]), sw.PAINT_BOUND_S), f"a click does not open {items[0]!r}")
    looks.rest_pointer()
    looks.note(looks.shows(lambda: look_of_region(chevron) != chevron_closed),
               f"{items[0]!r}: the chevron does not turn when it opens")
    sw.save_shot(looks.panel_region(), os.path.join(looks.shots, f"{looks.look.lower()}-link-help-open.png"))
    # The keyboard: from the first item, Tab reaches the second, Return opens it (and closes the
    # first), Space closes it; the focus ring shows.
    sw.Atspi.Component.grab_focus(item(items[0]))
    sw.x("xdotool", "key", "Tab")
    looks.note(wait_quietly(lambda: sw.has_state(item(items[1]), sw.Atspi.StateType.FOCUSED), CHECK_BOUND_S),
               f"Tab did not bring the focus to {items[1]!r}")
    looks.note(looks.shows(lambda: ring_inside(item(items[1]))), f"{items[1]!r} shows no focus ring")
    sw.save_shot(looks.panel_region(), os.path.join(looks.shots, f"{looks.look.lower()}-link-help-focus.png"))
    sw.x("xdotool", "key", "Return")
    looks.note(wait_quietly(lambda: expanded(items[1]) and not expanded(items[0]), sw.PAINT_BOUND_S),
               f"Return does not open {items[1]!r} alone")
    sw.x("xdotool", "key", "space")
    looks.note(wait_quietly(lambda: not expanded(items[1]), sw.PAINT_BOUND_S), f"Space does not close {items[1]!r}")
    print(f"{looks.look}: the link help judged by pointer and keyboard", flush=True)


USAGE_APP = ("xterm", "XTerm", "Other", 65)  # id, name, category, seconds today: "XTerm, Other, 1m"
CLIP_TEXT = "Meeting notes for Tuesday: bring the slides and the budget sheet for the quarterly review, " \
            "then the travel plans"  # longer than a row's name keeps


def screen_reader_names(looks):
    """What a screen reader hears for a row of the Usage and the Clipboard pages: the application's
    name, category and time, apart ("XTerm, Other, 1m", not "XXTerm Other 1m" with the badge's
    letter); the copied text, shortened, with its age (not the age alone)."""
    looks.go_tool(looks.look, "Usage")
    want = ", ".join((USAGE_APP[1], USAGE_APP[2], "1m"))
    row = wait_quietly(lambda: looks.page.button(want, roles=("push button",)) is not None, sw.PAINT_BOUND_S)
    glued = looks.page.node(lambda n: role(n) == "push button" and name(n).startswith(USAGE_APP[1][0] + USAGE_APP[1]))
    usage_ok = row and glued is None
    looks.note(usage_ok, f"Usage: no row named {want!r}" + (f" (one is named {name(glued)!r})" if glued else ""))
    owner = sw.hold_clipboard(CLIP_TEXT)
    try:
        looks.go_tool(looks.look, "Clipboard")
        shortened = re.escape(CLIP_TEXT[:60].rstrip()) + "…, (now|[0-9]+m ago)"
        item = wait_quietly(lambda: looks.page.node(lambda n: role(n) == "list item" and re.fullmatch(shortened, name(n))),
                            sw.PAINT_BOUND_S)
        names = []
        if not item:
            items = looks.page.node(lambda n: role(n) == "list item")
            names = [name(n) for n in sw.children(items.get_parent())] if items is not None else []
        looks.note(item, f"Clipboard: no row named with its shortened text and age (rows: {names})")
    finally:
        owner.kill()
        owner.wait()
    if usage_ok and item:
        print(f"{looks.look}: the Usage and Clipboard rows are named in words", flush=True)


def figures(text):
    """The figures of a rates text: "Download 0, upload 12K" gives ["0", "12K"]."""
    return re.findall(r"(?:Download|upload) ([0-9][0-9.]*[KM]?)\b", text)


def short_rates(text):
    found = figures(text)
    return bool(found) and all(f == "0" for f in found)


def long_rates(text):
    found = figures(text)
    return bool(found) and all(len(f) >= 4 for f in found)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, invoke, shots = sys.argv[1:]
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
    traffic = Traffic()
    flood = Flood()
    with tempfile.TemporaryDirectory(prefix="quorvel-looks-") as root:
        looks = Looks(binary, invoke, shots, root)
        sw.seed_usage(looks.env, USAGE_APP)
        try:
            looks.start()
            # The controls and the title bar of every look first, then the side docks, which move
            # the window: a fault there leaves every look's controls judged.
            for look in ("Classic", "Halo", "Deck"):
                looks.take_look(look)
                looks.switches()
                looks.disabled_switches()
                looks.title_bar(traffic, "top")
                fast_link_rates(looks, flood)
                link_help(looks)
                if look != "Deck":
                    check_tray_names(looks)
                if look == "Classic":
                    screen_reader_names(looks)
            for look in ("Classic", "Halo"):
                looks.take_look(look)
                looks.side_dock(traffic)
        except Failure as failure:
            looks.problems.append(f"{looks.look}: stopped: {failure}")
            sw.save_shot(looks.screen(), os.path.join(shots, "looks-failed.png"))
        finally:
            looks.stop()
            traffic.stop()
            flood.stop()
    for problem in looks.problems:
        print(f"FAIL {problem}", file=sys.stderr)
    if looks.problems:
        return 1
    print("ok looks")
    return 0


if __name__ == "__main__":
    sys.exit(main())
