"""What keeping the window's shape in step with the page costs per opening, by hand (not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/shape_probe.py [--openings N] [--rounds R]
           [--compositor none|picom|xcompmgr] BINARY [OTHER-BINARY ...]

Each build (e.g. this one and an older commit's) runs in turn, R rounds (default 3; the order
reverses from round to round, so a drift of the machine's load falls on all alike), each fresh with
private folders. The pointer (XTest motion) opens its panel N times (default 20) and leaves it; over
those openings the probe counts the shape changes the X server reports for the window (ShapeNotify:
the bounding shape, which is the cut to the notch's outline, and the input shape) and the main
thread's CPU time (/proc/PID/task/PID/stat). Printed per opening, per build: the mean of the rounds.
The machine is shared: compare ratios from one run.
"""
import argparse
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")
COMPOSITORS = {
    "none": None,
    "picom": ["picom", "--backend", "xrender", "--config", "/dev/null", "-c"],
    "xcompmgr": ["xcompmgr", "-c"],
}
SHAPE_BOUNDING, SHAPE_INPUT = 0, 2


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def window_of(pid):
    for _ in range(600):
        ids = x("xdotool", "search", "--pid", str(pid), "--name", "^Quorvel$").split()
        for w in ids:
            info = x("xwininfo", "-id", w)
            if "Width: 860" in info and "IsViewable" in info:
                geometry = re.search(r"Absolute upper-left X:\s+(-?\d+).*?Absolute upper-left Y:\s+(-?\d+)", info, re.S)
                return int(w, 0), int(geometry.group(1)), int(geometry.group(2))
        time.sleep(0.1)
    raise SystemExit("the notch window was not shown")


class ShapeEvents:
    """Counts the ShapeNotify events of one window, on a connection of its own."""

    def __init__(self, window):
        self.x11, self.xext = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXext.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xext.XShapeQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int)]
        self.xext.XShapeSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        self.xext.XShapeGetRectangles.restype = ctypes.c_void_p
        self.xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.display = self.x11.XOpenDisplay(None)
        base, error = ctypes.c_int(), ctypes.c_int()
        self.xext.XShapeQueryExtension(self.display, ctypes.byref(base), ctypes.byref(error))
        self.event_type = base.value  # ShapeNotify is the extension's first event
        self.window = window
        self.xext.XShapeSelectInput(self.display, window, 1)  # ShapeNotifyMask
        self.x11.XSync(self.display, 0)
        self.counts = {SHAPE_BOUNDING: 0, SHAPE_INPUT: 0}

    def drain(self):
        event = ctypes.create_string_buffer(192)
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, event)
            if int.from_bytes(event.raw[0:4], "little") == self.event_type:
                kind = int.from_bytes(event.raw[40:44], "little", signed=True)
                if kind in self.counts:
                    self.counts[kind] += 1

    def input_width(self):
        """The widest rectangle of the window's input shape (the hit rectangle)."""
        count, ordering = ctypes.c_int(), ctypes.c_int()
        rects = self.xext.XShapeGetRectangles(self.display, self.window, SHAPE_INPUT, ctypes.byref(count),
                                              ctypes.byref(ordering))
        widest = 0
        if rects:
            data = ctypes.string_at(rects, count.value * 8)
            widest = max(int.from_bytes(data[i * 8 + 4:i * 8 + 6], "little") for i in range(count.value))
            self.x11.XFree(ctypes.c_void_p(rects))
        return widest


def main_thread_ticks(pid):
    fields = open(f"/proc/{pid}/task/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def glide(x0, y0, x1, y1, steps=20):
    for i in range(1, steps + 1):
        x("xdotool", "mousemove", str(round(x0 + (x1 - x0) * i / steps)), str(round(y0 + (y1 - y0) * i / steps)))
        time.sleep(0.012)


def wait_until(probe, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if probe():
            return True
        time.sleep(0.05)
    return False


def measure(binary, openings, root):
    env = dict(os.environ, NO_AT_BRIDGE="1")
    for name in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window, ox, oy = window_of(app.pid)
        events = ShapeEvents(window)
        time.sleep(4)  # the page loads and settles
        cx = ox + 430
        opened = 0
        glide(cx, oy + 900, cx, oy + 700)
        events.drain()
        before = dict(events.counts)
        ticks = main_thread_ticks(app.pid)
        started = time.monotonic()
        for _ in range(openings):
            glide(cx, oy + 700, cx, oy + 14)
            if wait_until(lambda: events.input_width() >= 860):
                opened += 1
            time.sleep(0.8)  # the panel grows to its size
            glide(cx, oy + 14, cx, oy + 700)
            wait_until(lambda: events.input_width() < 860)
            time.sleep(0.6)  # and shrinks back to the pill
            events.drain()
        elapsed = time.monotonic() - started
        cpu_ms = (main_thread_ticks(app.pid) - ticks) * 1000 / TICKS
        events.drain()
        return {
            "opened": opened,
            "bounding": (events.counts[SHAPE_BOUNDING] - before[SHAPE_BOUNDING]) / openings,
            "input": (events.counts[SHAPE_INPUT] - before[SHAPE_INPUT]) / openings,
            "cpu_ms": cpu_ms / openings,
            "seconds": elapsed,
        }
    finally:
        app.kill()
        app.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--openings", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--compositor", choices=tuple(COMPOSITORS), default="none")
    args = ap.parse_args()
    compositor = None
    if COMPOSITORS[args.compositor]:
        compositor = subprocess.Popen(COMPOSITORS[args.compositor], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        time.sleep(2)
    results = {b: [] for b in args.binaries}
    try:
        with tempfile.TemporaryDirectory(prefix="shape-probe-") as root:
            for r in range(args.rounds):
                order = args.binaries if r % 2 == 0 else list(reversed(args.binaries))
                for i, binary in enumerate(order):
                    got = measure(binary, args.openings, os.path.join(root, f"{r}-{i}"))
                    results[binary].append(got)
                    print(f"round {r + 1} {binary}: {got}; load {os.getloadavg()[0]:.1f}", flush=True)
    finally:
        if compositor:
            compositor.kill()
            compositor.wait()
    print(f"\nper opening ({args.openings} openings x {args.rounds} rounds, compositor {args.compositor}):")
    print("bounding shape changes   input shape changes   main-thread CPU ms   build")
    for binary, rows in results.items():
        mean = lambda key: sum(row[key] for row in rows) / len(rows)  # noqa: E731
        print(f"{mean('bounding'):22.1f}   {mean('input'):19.1f}   {mean('cpu_ms'):18.1f}   {binary}")


if __name__ == "__main__":
    sys.exit(main())
