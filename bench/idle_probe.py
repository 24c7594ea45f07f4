"""Start-up time and idle cost of the real program, by hand (not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/idle_probe.py BINARY [SECONDS]

Launches BINARY with private data folders, measures
  - launch -> notch window mapped, and launch -> first screenshot that shows the pill's text
    (screenshots are taken back to back, so this is accurate to one screenshot, ~50-100 ms);
  - over SECONDS (default 60) with the notch collapsed and the pointer away: CPU % of one core and
    resident memory (RSS, and PSS where readable) of the host and of each WebKit process under it.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def notch_window(pid):
    best, best_area = None, 0
    for w in x("xdotool", "search", "--pid", str(pid), "--name", "^Quorvel$").split():
        info = x("xwininfo", "-id", w)
        m = re.search(r"Width:\s+(\d+).*Height:\s+(\d+).*Map State:\s+(\S+)", info, re.S)
        if m and m.group(3) == "IsViewable" and int(m.group(1)) * int(m.group(2)) > best_area:
            best, best_area = w, int(m.group(1)) * int(m.group(2))
    return best


def pill_painted():
    # The pill sits centred on the top edge; its clock text is the brightest thing there.
    shot = subprocess.run(["import", "-window", "root", "-crop", "400x40+760+0", "png:-"], capture_output=True).stdout
    level = subprocess.run(["convert", "-", "-format", "%[fx:maxima.intensity]", "info:"], input=shot,
                           capture_output=True).stdout
    try:
        return float(level) > 0.5
    except ValueError:
        return False


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def memory_kb(pid):
    rss = pss = None
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    binary, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) == 3 else 60.0
    with tempfile.TemporaryDirectory(prefix="quorvel-probe-") as root:
        env = dict(os.environ, NO_AT_BRIDGE="1")
        for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
            env[var] = os.path.join(root, var.lower())
            os.makedirs(env[var], mode=0o700)
        x("xdotool", "mousemove", "10", "900")  # keep the pointer off the notch

        started = time.monotonic()
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mapped = painted = None
            deadline = started + 30
            while time.monotonic() < deadline and not painted:
                if mapped is None and notch_window(app.pid):
                    mapped = time.monotonic() - started
                if mapped is not None and pill_painted():
                    painted = time.monotonic() - started
            print(f"launch -> window mapped: {mapped * 1000:.0f} ms" if mapped else "window never mapped")
            print(f"launch -> pill painted:  {painted * 1000:.0f} ms" if painted else "pill never seen")

            time.sleep(5)  # let the page settle before measuring idle
            pids = descendants(app.pid)
            before = {p: cpu_ticks(p) for p in pids}
            time.sleep(seconds)
            print(f"idle over {seconds:.0f} s (CPU % of one core, memory in MB):")
            for p in pids:
                try:
                    cpu = (cpu_ticks(p) - before[p]) / TICKS / seconds * 100
                    rss, pss = memory_kb(p)
                except OSError:
                    continue
                pss_text = f"{pss / 1024:6.1f}" if pss is not None else "     ?"
                print(f"  {name(p):<22} pid {p:<7} cpu {cpu:5.2f} %  rss {rss / 1024:6.1f}  pss {pss_text}")
        finally:
            app.kill()
            app.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
