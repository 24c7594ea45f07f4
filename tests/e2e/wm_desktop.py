"""A private X desktop with the window manager and the compositor of the caller's choice: Xvfb on a
free display (-displayfd), a private D-Bus session bus, the window manager with a configuration of
its own in a fresh home folder, a patterned desktop (so a blur or a shadow over it shows) and, when
asked, a compositor.

As a command:  wm_desktop.py WM COMPOSITOR CMD [ARG...]
  runs CMD on that desktop with DISPLAY, DBUS_SESSION_BUS_ADDRESS, QUORVEL_WM and
  QUORVEL_COMPOSITOR set, then takes the desktop down; the exit status is CMD's.
As a module:   with Desktop("icewm", "picom-blur") as desktop: ... desktop.env ...

WM is one of WINDOW_MANAGERS, COMPOSITOR one of COMPOSITORS ("none" for none). A window manager with
a compositor of its own ("xfwm4-compositor", "metacity-compositor") takes no other.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SCREEN = (1920, 1080)
START_BOUND_S = 180  # a bound, never a pace: beside other runs a window manager has taken over a minute

# The window manager's command, given the private home folder.
WINDOW_MANAGERS = {
    "openbox": lambda home: ["openbox", "--sm-disable"],
    "fluxbox": lambda home: ["fluxbox", "-rc", os.path.join(home, ".fluxbox", "init")],
    "icewm": lambda home: ["icewm"],
    "xfwm4": lambda home: ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "xfwm4-compositor": lambda home: ["xfwm4", "--compositor=on", "--vblank=off", "--sm-client-disable"],
    "metacity": lambda home: ["metacity", "--sm-disable", "--no-composite"],
    "metacity-compositor": lambda home: ["metacity", "--sm-disable", "--composite"],
}
OWN_COMPOSITOR = {"xfwm4-compositor", "metacity-compositor"}
# The five window managers, each once, without a compositor of its own.
PLAIN = ("openbox", "fluxbox", "icewm", "xfwm4", "metacity")

COMPOSITORS = {
    "none": None,
    "picom-shadows": ["picom", "--backend", "xrender", "--config", "/dev/null", "--shadow"],
    "picom-blur": ["picom", "--backend", "xrender", "--config", "/dev/null", "--blur-background",
                   "--blur-kern", "7x7box"],
    "xcompmgr": ["xcompmgr", "-c"],
    # Shadows and fading in and out, as the default of many desktops.
    "picom-fade-shadows": ["picom", "--backend", "xrender", "--config", "/dev/null", "-c", "-f"],
}

# The desktop: a checker of two greys with darker lines, so that whatever a compositor blurs,
# shadows or dims shows against it.
TILE = 24
# How far around a window a compositor may draw its shadow.
SHADOW_REACH = 64
DESKTOP_COLOURS = (0x8a8f98, 0x747982, 0x4a4f58)


class Failure(Exception):
    pass


class XVisualInfo(ctypes.Structure):
    _fields_ = [("visual", ctypes.c_void_p), ("visualid", ctypes.c_ulong), ("screen", ctypes.c_int),
                ("depth", ctypes.c_int), ("c_class", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("colormap_size", ctypes.c_int),
                ("bits_per_rgb", ctypes.c_int)]


class XWindowAttributes(ctypes.Structure):  # XSetWindowAttributes
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


def _wait(what, probe, bound=START_BOUND_S, interval=0.05):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}")


def _write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def configure(wm, home):
    """The window manager's own settings in the private home folder: nothing drawn on the screen but
    the windows (no taskbar, toolbar or clock that would change the screen), the usual keys."""
    if wm == "fluxbox":
        _write(os.path.join(home, ".fluxbox", "init"), "\n".join([
            "session.screen0.toolbar.visible: false",
            "session.screen0.workspaces: 4",
            "session.screen0.rootCommand: ",
            "session.keyFile: /etc/X11/fluxbox/keys",
            "session.appsFile: " + os.path.join(home, ".fluxbox", "apps"),
            "session.styleOverlay: " + os.path.join(home, ".fluxbox", "overlay"),
            "session.menuFile: /etc/X11/fluxbox/fluxbox-menu",
            "session.configVersion: 13", ""]))
        _write(os.path.join(home, ".fluxbox", "overlay"), "background: none\n")
        _write(os.path.join(home, ".fluxbox", "apps"), "")
    elif wm == "icewm":
        _write(os.path.join(home, ".icewm", "preferences"), "\n".join([
            "ShowTaskBar=0", "TaskBarAutoHide=0", "DesktopBackgroundColor=\"\"", "DesktopBackgroundImage=\"\"",
            "SupportSemitransparency=0", "ShowSplash=0", "ShowWorkspaceStatus=0", "QuickSwitch=1", "WorkspaceNames=\" 1 \", \" 2 \", \" 3 \", \" 4 \"",
            ""]))
        _write(os.path.join(home, ".icewm", "startup"), "")


class XRoot:
    """The root window through Xlib: its patterned background, properties, and the compositor's
    selection."""

    def __init__(self, display_name):
        self.x = ctypes.CDLL("libX11.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x.XDefaultDepth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCreatePixmap.restype = ctypes.c_ulong
        x.XCreatePixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
        x.XCreateGC.restype = ctypes.c_void_p
        x.XCreateGC.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_void_p]
        x.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
        x.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint]
        x.XFreeGC.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XSetWindowBackgroundPixmap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                 ctypes.c_uint, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        x.XGetSelectionOwner.restype = ctypes.c_ulong
        x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XMapRaised.argtypes = x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XMatchVisualInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(XVisualInfo)]
        x.XCreateColormap.restype = ctypes.c_ulong
        x.XCreateColormap.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int]
        x.XFreeColormap.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XCreateWindow.restype = ctypes.c_ulong
        x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                    ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure(f"cannot open the display {display_name}")
        self.root = x.XDefaultRootWindow(self.display)

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def composited(self):
        return self.x.XGetSelectionOwner(self.display, self.atom("_NET_WM_CM_S0")) != 0

    def pattern(self):
        """The patterned desktop as the root window's background and as the pixmap that compositors
        draw the desktop from (_XROOTPMAP_ID); kept when this connection closes."""
        x, d = self.x, self.display
        width, height = SCREEN
        depth = x.XDefaultDepth(d, x.XDefaultScreen(d))
        pixmap = x.XCreatePixmap(d, self.root, width, height, depth)
        gc = x.XCreateGC(d, pixmap, 0, None)
        x.XSetForeground(d, gc, DESKTOP_COLOURS[0])
        x.XFillRectangle(d, pixmap, gc, 0, 0, width, height)
        x.XSetForeground(d, gc, DESKTOP_COLOURS[1])
        for ty in range(0, height, TILE):
            for tx in range((ty // TILE) % 2 * TILE, width, 2 * TILE):
                x.XFillRectangle(d, pixmap, gc, tx, ty, TILE, TILE)
        x.XSetForeground(d, gc, DESKTOP_COLOURS[2])
        for tx in range(5, width, 3 * TILE):
            x.XFillRectangle(d, pixmap, gc, tx, 0, 1, height)
        for ty in range(7, height, 2 * TILE + 5):
            x.XFillRectangle(d, pixmap, gc, 0, ty, width, 1)
        x.XFreeGC(d, gc)
        x.XSetWindowBackgroundPixmap(d, self.root, pixmap)
        x.XClearWindow(d, self.root)
        value = ctypes.c_ulong(pixmap)
        for name in ("_XROOTPMAP_ID", "ESETROOT_PMAP_ID"):
            x.XChangeProperty(d, self.root, self.atom(name), self.atom("PIXMAP"), 32, 0, ctypes.byref(value), 1)
        x.XSetCloseDownMode(d, 1)  # RetainPermanent: the pixmap outlives this connection
        x.XSync(d, 0)

    def pixel(self, px, py):
        """The screen's pixel at (px, py) as 0xRRGGBB, as a compositor has drawn it."""
        x = self.x
        image = x.XGetImage(self.display, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise Failure(f"cannot read the screen at {px},{py}")
        try:
            return x.XGetPixel(image, 0, 0) & 0xFFFFFF
        finally:
            x.XDestroyImage(image)

    def drawn_by_compositor(self, bound=START_BOUND_S):
        """Once the compositor that took the screen draws it. It takes the screen before it first
        draws it (beside other runs, seconds before; some show black meanwhile), and may draw the
        desktop otherwise than the X server does (in a grey of its own where the root has no
        background pixmap): a screen read in between is not the desktop it goes on to show. A small
        half transparent window of this connection's comes onto the screen and goes again: the X
        server alone shows it opaque, a compositor blended over what lies under it. Once it has been
        seen blended (neither opaque nor what the screen shows just beside it) and then gone (the
        same as beside it again), the compositor has drawn the screen."""
        x, d = self.x, self.display
        screen = x.XDefaultScreen(d)
        info = XVisualInfo()
        if not x.XMatchVisualInfo(d, screen, 32, 4, ctypes.byref(info)):  # TrueColor
            raise Failure("the X server has no visual with an alpha channel")
        size = 8
        px, py = x.XDisplayWidth(d, screen) - size, x.XDisplayHeight(d, screen) - size
        # Its middle, and a pixel beside it on the same desktop tile (TILE) and away from its lines.
        at, beside = (px + size // 2, py + size // 2), (px - size, py + size // 2)
        raw = 0x800080  # half transparent magenta, premultiplied: 0x80800080; in no desktop here
        attributes = XWindowAttributes(background_pixel=0x80000000 | raw, border_pixel=0, override_redirect=1,
                                       colormap=x.XCreateColormap(d, self.root, info.visual, 0))
        mask = (1 << 1) | (1 << 3) | (1 << 9) | (1 << 13)  # CWBackPixel, CWBorderPixel, CWOverrideRedirect, CWColormap
        probe = x.XCreateWindow(d, self.root, px, py, size, size, 0, 32, 1, info.visual, mask, ctypes.byref(attributes))
        x.XMapRaised(d, probe)
        x.XSync(d, 0)
        try:
            _wait("the compositor to draw a half transparent window",
                  lambda: self.pixel(*at) not in (raw, self.pixel(*beside)), bound=bound)
        finally:
            x.XDestroyWindow(d, probe)
            x.XFreeColormap(d, attributes.colormap)
            x.XSync(d, 0)
        # Not every compositor draws again at once where an override-redirect window went (xfwm4's
        # left it there now and then): the root's exposure there asks it to, as a desktop's would;
        # once more when it is gone, for any shadow of it beside.
        asked = [time.monotonic()]

        def expose():
            x.XClearArea(d, self.root, px - SHADOW_REACH, py - SHADOW_REACH, size + 2 * SHADOW_REACH,
                         size + 2 * SHADOW_REACH, 1)
            x.XSync(d, 0)
            asked[0] = time.monotonic()

        def gone():
            if self.pixel(*at) == self.pixel(*beside):
                return True
            if time.monotonic() - asked[0] > 1:
                expose()
            return False
        _wait("the compositor to draw the screen without that window", gone, bound=bound)
        expose()

    def close(self):
        self.x.XCloseDisplay(self.display)


def _x(env, *args):
    return subprocess.run(list(args), capture_output=True, text=True, env=env).stdout


class Desktop:
    def __init__(self, wm, compositor="none"):
        if wm not in WINDOW_MANAGERS:
            raise Failure(f"no window manager {wm!r}; one of {', '.join(WINDOW_MANAGERS)}")
        if compositor not in COMPOSITORS:
            raise Failure(f"no compositor {compositor!r}; one of {', '.join(COMPOSITORS)}")
        if wm in OWN_COMPOSITOR and compositor != "none":
            raise Failure(f"{wm} composites the screen itself")
        self.wm, self.compositor = wm, compositor
        self.work = None
        self.processes = []  # in start order; stopped in reverse
        self.env = None

    # -- start and stop

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, argv, env, log):
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def log(self, name):
        return open(os.path.join(self.work, f"{name}.log"), "wb")

    def start(self):
        self.work = tempfile.mkdtemp(prefix=f"quorvel-wm-{self.wm}-")
        home = os.path.join(self.work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER",
                            "XAUTHORITY", "DESKTOP_SESSION", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE")}
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local", "share"))

        # The X server picks a free display itself and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                   "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=self.log("xvfb"), start_new_session=True)
        self.processes.append(server)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + START_BOUND_S
        os.set_blocking(read_fd, False)
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            try:
                chunk = os.read(read_fd, 16)
            except BlockingIOError:
                chunk = None
            if chunk == b"":
                break
            if chunk:
                number += chunk
            elif server.poll() is not None:
                break
            else:
                time.sleep(0.05)
        os.close(read_fd)
        if not number.strip():
            raise Failure("Xvfb did not report a display")
        env["DISPLAY"] = f":{number.decode().strip()}"

        # A private session bus (xfwm4 reads its settings through it, the program its tray and the
        # accessibility bus).
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                f"--address=unix:path={os.path.join(runtime, 'bus')}"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self.processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        bus.stdout.close()
        if not env["DBUS_SESSION_BUS_ADDRESS"]:
            raise Failure("the session bus did not start")
        self.env = env

        root = XRoot(env["DISPLAY"])
        try:
            configure(self.wm, home)
            wm_env = dict(env)
            if self.wm.startswith("metacity"):
                wm_env["GSETTINGS_BACKEND"] = "memory"  # its defaults, no dconf service needed
            if self.wm == "icewm":
                wm_env["ICEWM_PRIVCFG"] = os.path.join(home, ".icewm")
            self.wm_process = self._spawn(WINDOW_MANAGERS[self.wm](home), wm_env, self.log("wm"))
            self._wait_wm_takes_windows()
            # No key repeats itself: a typing tool that a loaded machine stalls between a key's press
            # and its release would otherwise type it several times.
            subprocess.run(["xset", "r", "off"], env=env, stdin=subprocess.DEVNULL, capture_output=True)
            root.pattern()
            if self.wm in OWN_COMPOSITOR:
                _wait(f"{self.wm}'s compositor to take the screen", root.composited)
            elif COMPOSITORS[self.compositor]:
                self._spawn(COMPOSITORS[self.compositor], env, self.log("compositor"))
                _wait(f"{self.compositor} to take the screen", root.composited)
            elif root.composited():
                raise Failure(f"{self.wm} composites the screen although asked not to")
            if root.composited():
                root.drawn_by_compositor()
        finally:
            root.close()
        self.env["QUORVEL_WM"], self.env["QUORVEL_COMPOSITOR"] = self.wm, self.compositor

    def _wait_wm_takes_windows(self):
        """Until the window manager takes in a window: a probe window is mapped, a fresh one each half
        second (a window mapped while a window manager is still starting can stay unmapped for good),
        until one joins the client list; then until it has left the list again."""
        env = self.env
        deadline = time.monotonic() + START_BOUND_S
        while time.monotonic() < deadline:
            if self.wm_process.poll() is not None:
                raise Failure(f"{self.wm} ended: " + open(os.path.join(self.work, "wm.log"), errors="replace").read())
            probe = subprocess.Popen(["xmessage", "-name", "quorvel-wm-probe", "-geometry", "+0+0", "probe"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            managed = False
            try:
                for _ in range(10):
                    time.sleep(0.05)
                    clients = _x(env, "xprop", "-root", "_NET_CLIENT_LIST")
                    for window in _x(env, "xdotool", "search", "--classname", "quorvel-wm-probe").split():
                        managed = managed or f"0x{int(window):x}" in clients
                    if managed:
                        break
            finally:
                probe.kill()
                probe.wait()
            if managed:
                _wait("the probe window to leave the client list",
                      lambda: "0x" not in _x(env, "xprop", "-root", "_NET_CLIENT_LIST"),
                      bound=max(1.0, deadline - time.monotonic()))
                return
        raise Failure(f"{self.wm} took in no window within {START_BOUND_S} s")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.processes = []
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None


def main(argv):
    if len(argv) < 3 or argv[0] not in WINDOW_MANAGERS or argv[1] not in COMPOSITORS:
        print(__doc__, file=sys.stderr)
        return 2
    wm, compositor, command = argv[0], argv[1], argv[2:]
    try:
        with Desktop(wm, compositor) as desktop:
            child = subprocess.Popen(command, env=desktop.env)
            try:
                return child.wait()
            except KeyboardInterrupt:
                child.terminate()
                return child.wait()
    except Failure as failure:
        print(f"FAIL the desktop ({wm}, {compositor}): {failure}", file=sys.stderr)
        return 1



def run_case(argv, script, cases, run_here, usage):
    """The main of a script whose cases each want a desktop of their own, with argv CASE WM COMPOSITOR
    and the case's own arguments: outside that desktop the same command is started again inside a
    new one; inside it (QUORVEL_WM names its window manager) `run_here(argv)` runs the case."""
    if len(argv) != 5 or argv[0] not in cases or argv[1] not in WINDOW_MANAGERS or argv[2] not in COMPOSITORS:
        print(usage, file=sys.stderr)
        return 2
    if os.environ.get("QUORVEL_WM") != argv[1]:
        wm, compositor = argv[1:3]
        return main([wm, compositor, sys.executable, os.path.abspath(script), *argv])
    return run_here(argv)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main(sys.argv[1:]))
