"""Time to the first glyphs of the Emoji page and the memory it costs, in the real program, by hand
(not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/emoji_probe.py BINARY [BINARY...] [--runs N] [--watch S]

Each run starts a BINARY (build/default/src/main/quorvel) with a fresh data folder beside xcompmgr,
rests the pointer on the notch so that the panel opens on Home, lets it settle, finds the title
bar's Emoji button through the accessibility tree (as the shell walk does, so the button is found
wherever the title bar puts it), rests the pointer on it for --rest seconds (default 0.4, as a
hand does before it clicks), clicks it and grabs the grid back to back until emoji colours show
(accurate to one grab, ~20-60 ms). It prints that time from the click, the resident and private
memory of the program and of its web process before the click, when the glyphs show, and S
seconds later (default 20), and the most either held meanwhile.

With several binaries (an older build and this one) the runs alternate between them, N each, so
both meet the same load; the medians are printed per binary. For a loaded machine, pin the whole
run and a few busy loops to the same cores, e.g.
  taskset -c 6,7 scripts/with-desktop.sh /usr/bin/python3 bench/emoji_probe.py OLD NEW
beside `taskset -c 6 sh -c 'while :; do :; done' & taskset -c 7 sh -c 'while :; do :; done' &`.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

from idle_probe import descendants, find_window, read_text, rollup_kb, x

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
import shell_walk as sw  # noqa: E402  (the accessibility tree and screen grabs)

# The emoji grid, relative to the window's top left corner, in the classic look at the default
# panel size (860 x 628 on the top dock): below the search field, the Recent row and the tabs.
GRID = (40, 170, 780, 380)
GLYPHS_SHARE = 0.02  # share of the grid's sampled pixels that must be saturated (emoji colours)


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


def saturated_share(region, step=4):
    """Share of the region's sampled pixels whose channels differ by more than 40 (emoji colours;
    the panel's greys and its text do not)."""
    pixbuf = sw.grab(region)
    data, stride, n = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    hits = total = 0
    for row in range(0, pixbuf.get_height(), step):
        line = data[row * stride:row * stride + pixbuf.get_width() * n]
        for col in range(0, len(line) - 2, n * step):
            r, g, b = line[col], line[col + 1], line[col + 2]
            hits += max(r, g, b) - min(r, g, b) > 40
            total += 1
    return hits / total if total else 0.0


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


def emoji_button(pid):
    """The centre of the title bar's Emoji button on the screen, from the accessibility tree."""
    page = sw.Page(pid)
    node = sw.wait_for("the Emoji button", lambda: page.button("Emoji", roles=("push button",)), timeout=60)
    left, top, width, height = sw.extents(node)
    return left + width // 2, top + height // 2


def fmt(m):
    return "  ".join(f"{k} rss {v[0]:7.1f} MB uss {v[1]:7.1f} MB" for k, v in sorted(m.items()))


def one_run(binary, watch, rest):
    with tempfile.TemporaryDirectory(prefix="quorvel-emoji-") as root:
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)  # the button is found through the accessibility tree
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
            bx, by = emoji_button(app.pid)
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
            x("xdotool", "mousemove", str(bx), str(by))
            time.sleep(rest)
            clicked = time.monotonic()
            x("xdotool", "click", "1")
            grid = (left + GRID[0], top + GRID[1], GRID[2], GRID[3])
            shown = None
            while time.monotonic() - clicked < 60:
                if saturated_share(grid) > GLYPHS_SHARE:
                    shown = time.monotonic() - clicked
                    break
            at_glyphs = memory(app.pid)
            time.sleep(watch)
            after = memory(app.pid)
            stop.set()
            watcher.join()
            print(f"  first glyphs {f'{shown * 1000:.0f} ms after the click' if shown is not None else 'not within 60 s'}")
            print(f"  before       {fmt(before)}")
            print(f"  at glyphs    {fmt(at_glyphs)}")
            print(f"  {watch:.0f} s later  {fmt(after)}")
            print(f"  peak rss     {fmt(peak)}", flush=True)
            return shown
        finally:
            app.kill()
            app.wait()
            comp.kill()
            comp.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--watch", type=float, default=20.0)
    ap.add_argument("--rest", type=float, default=0.4)
    args = ap.parse_args()
    times = {b: [] for b in args.binaries}
    for n in range(1, args.runs + 1):
        for binary in args.binaries:
            print(f"run {n}: {binary}, load average {' '.join(read_text('/proc/loadavg').split()[:3])}", flush=True)
            times[binary].append(one_run(binary, args.watch, args.rest))
    for binary, found in times.items():
        shown = sorted(t for t in found if t is not None)
        runs = ", ".join(f"{t * 1000:.0f}" if t is not None else "-" for t in found)
        median = f"{shown[len(shown) // 2] * 1000:.0f} ms" if shown else "none"
        print(f"{binary}: first glyphs after the click, median {median} (runs: {runs} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
