"""Time to the first glyphs of the Emoji page and the memory it costs, in the real program, by hand
(not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/emoji_probe.py BINARY [--runs N] [--watch S]

Each run starts BINARY (build/default/src/main/quorvel) with a fresh data folder beside xcompmgr,
rests the pointer on the notch so that the panel opens on Home, lets it settle, then clicks the
title bar's Emoji button and takes screenshots of the grid back to back until emoji colours show
(accurate to one screenshot, ~50-100 ms). It prints that time, the resident and private memory of
the program and of its web process before the click, when the glyphs show, and S seconds later
(default 20), and the most either held meanwhile.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

from idle_probe import descendants, find_window, read_text, rollup_kb, x

# The title bar's Emoji button and the emoji grid, relative to the window's top left corner, in the
# classic look at the default panel size (860 x 628 on the top dock).
EMOJI_BUTTON = (466, 26)
GRID = (40, 170, 780, 380)


def rss_kb(pid):
    for line in read_text(f"/proc/{pid}/status", "").splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def memory(root):
    """{"host" | "web": (rss MB, uss MB)} for the program and its web process."""
    out = {}
    for pid in descendants(root):
        comm = read_text(f"/proc/{pid}/comm", "")
        key = "host" if pid == root else "web" if comm.startswith("WebKitWebProces") else None
        if key:
            out[key] = (rss_kb(pid) / 1024, rollup_kb(pid, "Private_Clean", "Private_Dirty") / 1024)
    return out


def saturation(window):
    _, left, top, _ = window
    gx, gy, gw, gh = GRID
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{gw}x{gh}+{left + gx}+{top + gy}", "png:-"],
                          capture_output=True).stdout
    level = subprocess.run(["convert", "-", "-colorspace", "HSL", "-channel", "G", "-separate", "-format",
                            "%[fx:mean]", "info:"], input=shot, capture_output=True).stdout
    try:
        return float(level)
    except ValueError:
        return 0.0


def mean_level(left, top, w, h):
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{left}+{top}", "png:-"],
                          capture_output=True).stdout
    level = subprocess.run(["convert", "-", "-format", "%[fx:mean]", "info:"], input=shot, capture_output=True).stdout
    try:
        return float(level)
    except ValueError:
        return 1.0


def open_panel(window):
    """Rests the pointer on the notch until the panel shows (dark where the desktop was grey)."""
    _, left, top, width = window
    for _ in range(20):
        x("xdotool", "mousemove", str(left + width // 2), "400")
        time.sleep(0.3)
        x("xdotool", "mousemove", str(left + width // 2), str(top + 14))
        for _ in range(10):
            time.sleep(0.5)
            if mean_level(left + 300, top + 300, 200, 100) < 0.2:
                return True
    return False


def fmt(m):
    return "  ".join(f"{k} rss {v[0]:7.1f} MB uss {v[1]:7.1f} MB" for k, v in sorted(m.items()))


def one_run(binary, watch):
    with tempfile.TemporaryDirectory(prefix="quorvel-emoji-") as root:
        env = dict(os.environ, NO_AT_BRIDGE="1")
        for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
            env[var] = os.path.join(root, var.lower())
            os.makedirs(env[var], mode=0o700)
        comp = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            window = None
            while time.monotonic() < deadline and not window:
                window = find_window(app.pid, "Quorvel")
                time.sleep(0.2)
            if not window:
                print("the window never mapped")
                return None
            _, left, top, width = window
            time.sleep(3)
            if not open_panel(window):
                print("the panel never opened")
                return None
            time.sleep(5)  # Home settles
            before = memory(app.pid)
            peak = dict(before)
            stop = threading.Event()

            def watch_peak():
                while not stop.wait(0.25):
                    for k, v in memory(app.pid).items():
                        if v[0] > peak.get(k, (0, 0))[0]:
                            peak[k] = v

            watcher = threading.Thread(target=watch_peak)
            watcher.start()
            x("xdotool", "mousemove", str(left + EMOJI_BUTTON[0]), str(top + EMOJI_BUTTON[1]))
            time.sleep(0.4)
            clicked = time.monotonic()
            x("xdotool", "click", "1")
            shown = None
            while time.monotonic() - clicked < 60:
                if saturation(window) > 0.05:
                    shown = time.monotonic() - clicked
                    break
            at_glyphs = memory(app.pid)
            time.sleep(watch)
            after = memory(app.pid)
            stop.set()
            watcher.join()
            print(f"first glyphs: {f'{shown * 1000:.0f} ms' if shown is not None else 'not within 60 s'}")
            print(f"  before       {fmt(before)}")
            print(f"  at glyphs    {fmt(at_glyphs)}")
            print(f"  {watch:.0f} s later  {fmt(after)}")
            print(f"  peak rss     {fmt(peak)}")
            return shown
        finally:
            app.kill()
            app.wait()
            comp.kill()
            comp.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--watch", type=float, default=20.0)
    args = ap.parse_args()
    times = []
    for n in range(1, args.runs + 1):
        print(f"run {n}, load average {' '.join(read_text('/proc/loadavg').split()[:3])}")
        times.append(one_run(args.binary, args.watch))
    shown = sorted(t for t in times if t is not None)
    if shown:
        print(f"first glyphs, median of {len(shown)}: {shown[len(shown) // 2] * 1000:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
