"""Start-up time and idle cost of the real program beside its floor, by hand (not a test).

usage: QUORVEL_SCREEN=3000x1080x24 scripts/with-desktop.sh /usr/bin/python3 bench/idle_probe.py \
           BINARY FLOOR [--seconds S] [--rounds N] [--mode collapsed|open|cycle|openings] [--damage TOOL]
           [--compare [LABEL=]OTHER-BINARY ... [--pairs N]]

BINARY is the program (build/default/src/main/quorvel), FLOOR the floor program
(build/default/bench/floor/quorvel-floor): a bare WebKitGTK window showing a static pill with the
shell's lean settings. The screen must be wide enough for both windows side by side (3000 px);
the floor sits at the left edge, the program where its placement puts it (top centre).

Measured for each, in the same run:
  - launch -> window mapped, and launch -> first screenshot that shows the pill's text
    (screenshots are taken back to back, so this is accurate to one screenshot, ~50-100 ms);
    the floor is launched and measured first, then the program, so the two never compete;
  - over S seconds (default 30) per round, N rounds (default 3), both running at once:
    CPU % of one core per process and per thread (/proc/PID/task/*/schedstat), wakeups per second
    per thread (voluntary context switches: each time it slept and was woken), and PSS, private
    (USS) and resident memory from /proc/PID/smaps_rollup; with --damage (build/default/bench/floor/quorvel-damage-count) also the
    frames each window drew (X damage reports).
A private PulseAudio server (null output and input) runs beside both, as a desktop's sound server
does (--no-sound-server leaves it out).
Modes: "collapsed" keeps the pointer away; "open" rests the pointer on the program's notch, so its
panel stays open on Home; "cycle" opens the panel once every --cycle-every seconds (default 20) and
closes it after half that time, at most 10 s (PSS after the first and after the last round shows
growth). An hour with the panel opened every minute: --mode cycle --cycle-every 60 --seconds 600
--rounds 6.
"openings" measures memory across many openings, beside a floor that opens too: the floor runs
with --panel (its pill opens into a static panel of the same size while the pointer rests on it);
the pointer opens the program's panel for --hold seconds (default 1.5), then the floor's, --openings
times (default 500), and the private memory (USS) of both trees and of each process is printed at
the start and after every --report-every openings (default 50). What the floor gains is the web
engine's own; what the program gains beyond it is its page's and its host's.
"--compare OTHER-BINARY" (once or more; "LABEL=PATH" names it, else "base", "base2", ...) sets other
builds beside this one (e.g. an older commit's program): the floor runs throughout as a fixed
reference, and each of --pairs (default 5) rounds starts every build in turn (the order reverses
from round to round, so a drift of the machine's load falls on all alike), each fresh with private
folders, lets it settle and measures it for S seconds beside the floor. At the end a table gives,
per process and thread, the mean CPU % and wakeups per second of each, and the tree's CPU and
frames of each round. With --mode openings, each build instead runs fresh beside a fresh floor
(--panel): the USS and PSS of both trees and of each process at rest and every --report-every
openings, then a table of the means per build and per process (--pairs 1 is one run of each).
The floor paints its layers on the CPU as the program does; --floor-gpu-painting makes it paint
them through Mesa's software GL instead (the program's way before). The rates in the pill follow the machine's
network traffic (and the weather item comes and goes with the network), both of which repaint;
to keep them still, run the whole command without a network, with a socket folder of its own:
  unshare --net --mount sh -c 'mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
    exec "$@"' sh bash scripts/with-desktop.sh python3 bench/idle_probe.py ...
(a display server in a network namespace of its own cannot see the others' abstract sockets, so with
the shared /tmp/.X11-unix it would take the socket file of a display already in use).
The load average is printed with each round: the machine is shared, so compare ratios.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
from app_e2e import sound_server  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 860, 680


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def find_window(pid, title):
    """The largest viewable window of `pid` named `title`, with its position."""
    best, best_area = None, 0
    for w in x("xdotool", "search", "--pid", str(pid), "--name", f"^{title}$").split():
        info = x("xwininfo", "-id", w)
        m = re.search(r"Absolute upper-left X:\s+(-?\d+).*Absolute upper-left Y:\s+(-?\d+).*"
                      r"Width:\s+(\d+).*Height:\s+(\d+).*Map State:\s+(\S+)", info, re.S)
        if m and m.group(5) == "IsViewable" and int(m.group(3)) * int(m.group(4)) > best_area:
            best = (w, int(m.group(1)), int(m.group(2)), int(m.group(3)))
            best_area = int(m.group(3)) * int(m.group(4))
    return best


def pill_painted(window):
    # The pill sits centred on the window's top edge; its clock text is the brightest thing there.
    _, left, top, width = window
    crop = f"400x40+{left + width // 2 - 200}+{top}"
    shot = subprocess.run(["import", "-window", "root", "-crop", crop, "png:-"], capture_output=True).stdout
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


def stat_ticks(path):
    """CPU time of one thread in clock ticks (fractional). schedstat counts nanoseconds, so a thread
    that wakes briefly shows up even when it never spans a whole 10 ms tick; stat is the fallback."""
    try:
        with open(path[: -len("stat")] + "schedstat") as f:
            return int(f.read().split()[0]) / 1e9 * TICKS
    except (OSError, ValueError, IndexError):
        pass
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def read_text(path, default="?"):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def wakeups(task):
    """How often the thread at /proc/PID/task/TID has slept and been woken (its voluntary context
    switches): a timer or poll that fires often shows here even when each turn costs little CPU."""
    for line in read_text(f"{task}/status", "").splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    return 0


def thread_ticks(pid):
    """{(thread name, tid): (ticks, wakeups)} of every thread of `pid`."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        task = f"/proc/{pid}/task/{tid}"
        try:
            out[(read_text(f"{task}/comm"), int(tid))] = (stat_ticks(f"{task}/stat"), wakeups(task))
        except OSError:
            pass
    return out


def rollup_kb(pid, *fields):
    """The sum of `fields` (e.g. "Pss") of /proc/PID/smaps_rollup, in kB."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name = line.split(":", 1)[0]
                if name in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    return rollup_kb(pid, "Pss")


def uss_kb(pid):
    """Memory only this process holds: unlike PSS it does not change when another program starts
    sharing the same libraries, so it shows growth plainly."""
    return rollup_kb(pid, "Private_Clean", "Private_Dirty")


class Subject:
    def __init__(self, label, argv, title, env):
        self.label, self.argv, self.title, self.env = label, argv, title, env
        self.proc = None
        self.window = None

    def launch(self):
        started = time.monotonic()
        self.proc = subprocess.Popen(self.argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mapped = painted = None
        deadline = started + 30
        while time.monotonic() < deadline and not painted:
            if mapped is None:
                self.window = find_window(self.proc.pid, self.title)
                if self.window:
                    mapped = time.monotonic() - started
            if self.window is not None and pill_painted(self.window):
                painted = time.monotonic() - started
        fmt = lambda t: f"{t * 1000:5.0f} ms" if t is not None else "   never"
        print(f"{self.label:<6} launch -> window mapped {fmt(mapped)}, -> pill painted {fmt(painted)}")

    def pids(self):
        return descendants(self.proc.pid)

    def stop(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()


def snapshot(subject):
    return {pid: (read_text(f"/proc/{pid}/comm"), thread_ticks(pid)) for pid in subject.pids()}


def usage_between(before, after, seconds):
    """{(pid, process name, thread name): (CPU % of one core, wakeups per second)} over the
    interval; threads of one name in one process are summed. A thread not seen at the start was
    born during the interval and counts from zero."""
    out = {}
    for pid, (comm, threads) in after.items():
        old = before.get(pid, (comm, {}))[1]
        for key, (ticks, woken) in threads.items():
            start = old.get(key, (0, 0))
            cpu, wake = out.get((pid, comm, key[0]), (0.0, 0.0))
            out[(pid, comm, key[0])] = (cpu + (ticks - start[0]) / TICKS / seconds * 100,
                                        wake + (woken - start[1]) / seconds)
    return out


def report(subject, before, after, seconds):
    """Prints per process and per thread CPU and wakeups; answers (tree CPU %, tree PSS MB)."""
    tree_cpu, tree_pss, tree_uss, tree_rss = 0.0, 0.0, 0.0, 0.0
    lines = []
    usage = usage_between(before, after, seconds)
    for pid, (comm, threads) in after.items():
        per_thread = {name: value for (owner, _, name), value in usage.items() if owner == pid}
        cpu = sum(c for c, _ in per_thread.values())
        pss = pss_kb(pid) / 1024
        uss = uss_kb(pid) / 1024
        rss = rollup_kb(pid, "Rss") / 1024
        tree_cpu += cpu
        tree_pss += pss
        tree_uss += uss
        tree_rss += rss
        lines.append(f"    {comm:<22} pid {pid:<7} cpu {cpu:6.3f} %  pss {pss:6.1f} MB  uss {uss:6.1f} MB"
                     f"  rss {rss:6.1f} MB")
        for name, (used, woken) in sorted(per_thread.items(), key=lambda kv: -kv[1][0]):
            if used >= 0.005 or woken >= 0.5:
                lines.append(f"        {name:<20} {used:6.3f} %  {woken:7.1f} wakeups/s")
    print(f"  {subject.label}: tree cpu {tree_cpu:6.3f} %  pss {tree_pss:6.1f} MB  uss {tree_uss:6.1f} MB"
          f"  rss {tree_rss:6.1f} MB")
    print("\n".join(lines))
    return tree_cpu, tree_pss


def count_frames(tool, window, seconds, out, key):
    if tool and window:
        text = x(tool, window[0], str(seconds)).strip()
        out[key] = int(text) if text.isdigit() else None


def toggle_panel(app, period, stop):
    """Opens the program's panel once every PERIOD seconds by resting the pointer on its notch, and
    closes it again after half the period (at most 10 s) by moving the pointer away."""
    _, left, top, width = app.window
    shown = min(10.0, period / 2)
    while not stop.wait(period - shown):
        x("xdotool", "mousemove", str(left + width // 2), str(top + 20))
        if stop.wait(shown):
            break
        x("xdotool", "mousemove", "10", "1000")


def tree_memory(subject, kind=uss_kb):
    """(tree MB, {comm: MB}) of a subject's process tree; USS unless `kind` says otherwise."""
    per = {}
    for pid in subject.pids():
        comm = read_text(f"/proc/{pid}/comm")
        per[comm] = per.get(comm, 0) + kind(pid) / 1024
    return sum(per.values()), per


def panel_shown(window):
    """True when the panel below the pill is drawn (dark where the desktop is grey)."""
    _, left, top, width = window
    shot = subprocess.run(["import", "-window", "root", "-crop", f"200x100+{left + width // 2 - 100}+{top + 300}", "png:-"],
                          capture_output=True).stdout
    level = subprocess.run(["convert", "-", "-format", "%[fx:mean]", "info:"], input=shot, capture_output=True).stdout
    try:
        return float(level) < 0.2
    except ValueError:
        return False


def hover_open(subject, hold, check):
    """Opens a subject's panel by resting the pointer on its pill for `hold` seconds, then moves
    away; with `check`, answers whether a screenshot saw the panel open."""
    _, left, top, width = subject.window
    x("xdotool", "mousemove", str(left + width // 2), "400")
    time.sleep(0.1)
    x("xdotool", "mousemove", str(left + width // 2), str(top + 20))
    time.sleep(hold)
    shown = panel_shown(subject.window) if check else None
    x("xdotool", "mousemove", "10", "1000")
    time.sleep(0.6)
    return shown


def run_openings(app, floor, args):
    """Opens the program's panel and the floor's, one after the other, --openings times, and prints
    the memory of both trees every --report-every openings."""
    def report(label, missed):
        a_total, a_per = tree_memory(app)
        f_total, f_per = tree_memory(floor)
        per = lambda d: "  ".join(f"{k} {v:.1f}" for k, v in sorted(d.items()))
        print(f"{label:>8}  app uss {a_total:6.1f} MB ({per(a_per)})  floor uss {f_total:6.1f} MB ({per(f_per)})"
              f"  load {' '.join(read_text('/proc/loadavg').split()[:1])}{missed}", flush=True)
        return a_total, f_total

    rows = [(0,) + report("start", "")]
    missed = {"app": 0, "floor": 0}
    for n in range(1, args.openings + 1):
        check = n % 10 == 1  # a screenshot now and then says the panels really open
        for subject in (app, floor):
            if hover_open(subject, args.hold, check) is False:
                missed[subject.label] += 1
        if n % args.report_every == 0:
            note = f"  (not seen open: app {missed['app']}, floor {missed['floor']})" if any(missed.values()) else ""
            rows.append((n,) + report(f"{n}", note))
    print("openings   app uss  (growth per 100)   floor uss  (growth per 100)")
    for i, (n, a, f) in enumerate(rows):
        if i == 0:
            print(f"{n:8d}  {a:8.1f}                     {f:8.1f}")
            continue
        pn, pa, pf = rows[i - 1]
        scale = 100 / (n - pn)
        print(f"{n:8d}  {a:8.1f}  {(a - pa) * scale:+8.1f} MB        {f:8.1f}  {(f - pf) * scale:+8.1f} MB")


def floor_options(args):
    return ["--gpu-painting"] if args.floor_gpu_painting else []


def memory_line(subject):
    """One subject's tree and per-process USS and PSS, for the openings comparison."""
    uss, uss_per = tree_memory(subject)
    pss, pss_per = tree_memory(subject, pss_kb)
    return {"uss": uss, "pss": pss, "uss_per": uss_per, "pss_per": pss_per}


def run_openings_compare(root, env, builds, args):
    """For each build in turn (--pairs rounds, the order reversed every other round), starts it fresh
    beside a fresh floor with --panel, takes the memory of both at rest, then opens the build's panel
    and the floor's --openings times, taking their memory every --report-every openings; prints, per
    build, the mean of its rounds side by side with the floors run beside it."""
    labels = [label for label, _ in builds]
    marks = [0] + list(range(args.report_every, args.openings + 1, args.report_every))
    seen = {label: {n: [] for n in marks} for label in labels + ["floor"]}
    for pair in range(args.pairs):
        for label, binary in (builds if pair % 2 == 0 else builds[::-1]):
            floor = Subject("floor", [args.floor, "0", "0", "--panel"] + floor_options(args), "Quorvel floor",
                            private_env(root, env, f"floor-{label}-{pair}"))
            app = Subject(label, [binary], "Quorvel", private_env(root, env, f"{label}-{pair}"))
            try:
                floor.launch()
                app.launch()
                if not app.window or not floor.window:
                    print(f"{label}: a window never mapped")
                    return 1
                time.sleep(args.settle)
                load = " ".join(read_text("/proc/loadavg").split()[:3])
                print(f"round {pair + 1}, {label}: {args.openings} openings, load average {load}", flush=True)
                missed = {label: 0, "floor": 0}
                for n in range(0, args.openings + 1):
                    if n:
                        for subject in (app, floor):
                            if hover_open(subject, args.hold, n % 10 == 1) is False:
                                missed[subject.label] += 1
                    if n in seen[label]:
                        for subject, key in ((app, label), (floor, "floor")):
                            line = memory_line(subject)
                            seen[key][n].append(line)
                            per = "  ".join(f"{k} {v:.1f}/{line['pss_per'][k]:.1f}"
                                            for k, v in sorted(line["uss_per"].items()))
                            print(f"  {n:4d} {key:<6} uss {line['uss']:6.1f} MB  pss {line['pss']:6.1f} MB  ({per})",
                                  flush=True)
                if any(missed.values()):
                    print(f"  not seen open: {label} {missed[label]}, floor {missed['floor']}")
            finally:
                app.stop()
                floor.stop()
                x("xdotool", "mousemove", "10", "1000")

    def mean(lines, pick):
        values = [pick(line) for line in lines]
        return sum(values) / len(values) if values else float("nan")

    print(f"\nside by side, {args.pairs} rounds per build (floor: the floors run beside them), MB:")
    print(f"  {'openings':>8} " + " ".join(f"{label + ' uss':>11} {label + ' pss':>11}" for label in labels + ["floor"]))
    for n in marks:
        print(f"  {n:8d} " + " ".join(f"{mean(seen[label][n], lambda l: l['uss']):11.1f} "
                                       f"{mean(seen[label][n], lambda l: l['pss']):11.1f}"
                                       for label in labels + ["floor"]))
    print("  per process, uss/pss:")
    for label in labels + ["floor"]:
        names = sorted(set().union(*(line["uss_per"].keys() for n in marks for line in seen[label][n])))
        for name in names:
            cells = "  ".join(f"{n}: {mean(seen[label][n], lambda l: l['uss_per'].get(name, 0)):6.1f}/"
                              f"{mean(seen[label][n], lambda l: l['pss_per'].get(name, 0)):6.1f}" for n in marks)
            print(f"    {label:<6} {name:<18} {cells}")
    return 0


def private_env(root, env, name):
    """`env` with the program's data, cache, config and runtime folders fresh under root/name."""
    out = dict(env)
    for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
        out[var] = os.path.join(root, name, var.lower())
        os.makedirs(out[var], mode=0o700)
    return out


def compared_builds(args):
    """[(label, binary)] of --compare's builds and this one; empty when two share a label."""
    builds = []
    for n, spec in enumerate(args.compare, start=1):
        label, _, path = spec.partition("=") if "=" in spec else ("", "", spec)
        builds.append((label or ("base" if n == 1 else f"base{n}"), path))
    builds.append(("this", args.binary))
    labels = [label for label, _ in builds]
    return builds if len(set(labels)) == len(labels) and "floor" not in labels else []


def run_compare(floor, root, env, args):
    """Runs the other builds and this one in turn, --pairs times, beside the floor; prints per
    thread the mean CPU and wakeups of each, side by side."""
    builds = compared_builds(args)
    if not builds:
        print("two builds share a label")
        return 2
    labels = [label for label, _ in builds]
    runs = {label: [] for label in labels}  # per run: {(process, thread): (cpu %, wakeups/s)}
    trees = {label: [] for label in labels}  # per run: (tree cpu %, floor cpu %, frames)
    for pair in range(args.pairs):
        for label, binary in (builds if pair % 2 == 0 else builds[::-1]):
            app = Subject(label, [binary], "Quorvel", private_env(root, env, f"{label}-{pair}"))
            try:
                app.launch()
                if not app.window:
                    print(f"{label}: the window never mapped")
                    return 1
                if args.mode == "open":
                    _, left, top, width = app.window
                    x("xdotool", "mousemove", str(left + width // 2), str(top + 20))
                time.sleep(args.settle)
                load = " ".join(read_text("/proc/loadavg").split()[:3])
                print(f"round {pair + 1}, {label}: {args.seconds:.0f} s, mode {args.mode}, load average {load}")
                before = {s.label: snapshot(s) for s in (floor, app)}
                frames = {}
                counter = threading.Thread(target=count_frames,
                                           args=(args.damage, app.window, args.seconds, frames, label))
                counter.start()
                time.sleep(args.seconds)
                counter.join()
                after = {s.label: snapshot(s) for s in (floor, app)}
                f_cpu, _ = report(floor, before["floor"], after["floor"], args.seconds)
                a_cpu, _ = report(app, before[label], after[label], args.seconds)
                per = {}
                for (_, comm, name), (cpu, woken) in usage_between(before[label], after[label], args.seconds).items():
                    c, w = per.get((comm, name), (0.0, 0.0))
                    per[(comm, name)] = (c + cpu, w + woken)
                runs[label].append(per)
                trees[label].append((a_cpu, f_cpu, frames.get(label)))
            finally:
                app.stop()
                x("xdotool", "mousemove", "10", "1000")

    def mean(label, key, index):
        return sum(run.get(key, (0.0, 0.0))[index] for run in runs[label]) / len(runs[label])

    print(f"\nside by side, {args.pairs} rounds of {args.seconds:.0f} s each, mode {args.mode}:")
    for label, binary in builds:
        cells = "  ".join(f"{a:5.2f} %" + (f" {n} fr" if n is not None else "") for a, _, n in trees[label])
        floors = "  ".join(f"{f:5.2f}" for _, f, _ in trees[label])
        mean_tree = sum(a for a, _, _ in trees[label]) / len(trees[label])
        print(f"  {label} ({binary})\n    tree: mean {mean_tree:5.2f} %   per round {cells}"
              f"   (floor beside it {floors} %)")
    keys = set().union(*(run.keys() for label in labels for run in runs[label]))
    rows = sorted(keys, key=lambda k: -max(mean(label, k, 0) for label in labels))
    print(f"  {'process':<16} {'thread':<18} " + " ".join(f"{label + ' cpu':>10}" for label in labels) + " "
          + " ".join(f"{label + ' wake/s':>12}" for label in labels))
    for key in rows:
        cpus = [mean(label, key, 0) for label in labels]
        wakes = [mean(label, key, 1) for label in labels]
        if max(cpus) >= 0.005 or max(wakes) >= 0.5:
            print(f"  {key[0]:<16} {key[1]:<18} " + " ".join(f"{c:8.3f} %" for c in cpus) + " "
                  + " ".join(f"{w:12.1f}" for w in wakes))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binary")
    ap.add_argument("floor")
    ap.add_argument("--seconds", type=float, default=30.0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--settle", type=float, default=10.0)
    ap.add_argument("--mode", choices=("collapsed", "open", "cycle", "openings"), default="collapsed")
    ap.add_argument("--damage", help="the frame counter (quorvel-damage-count)")
    ap.add_argument("--no-sound-server", action="store_true",
                    help="do not start the private PulseAudio server (a desktop has one; without it the "
                         "program keeps trying to connect)")
    ap.add_argument("--cycle-every", type=float, default=20.0,
                    help='with --mode cycle: the panel opens once every this many seconds (default 20)')
    ap.add_argument("--openings", type=int, default=500, help="with --mode openings: how many (default 500)")
    ap.add_argument("--report-every", type=int, default=50, help="with --mode openings: memory every N openings")
    ap.add_argument("--hold", type=float, default=1.5, help="with --mode openings: seconds each panel stays open")
    ap.add_argument("--compare", metavar="[LABEL=]OTHER-BINARY", action="append",
                    help="another build of the program to set side by side (may be given more than once)")
    ap.add_argument("--pairs", type=int, default=5, help="with --compare: how many rounds of runs (default 5)")
    ap.add_argument("--floor-gpu-painting", action="store_true",
                    help="the floor paints its layers through GL (Mesa's software renderer), as the program did "
                         "before it painted them on the CPU")
    args = ap.parse_args()
    if args.compare and args.mode not in ("collapsed", "open", "openings"):
        ap.error("--compare goes with --mode collapsed, open or openings")

    with tempfile.TemporaryDirectory(prefix="quorvel-probe-") as root:
        env = dict(os.environ, NO_AT_BRIDGE="1")
        for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
            env[var] = os.path.join(root, var.lower())
            os.makedirs(env[var], mode=0o700)
        x("xdotool", "mousemove", "10", "1000")  # keep the pointer off both pills
        sound = None
        if not args.no_sound_server and shutil.which("pulseaudio"):
            sound = sound_server(root, env)

        if args.compare and args.mode == "openings":
            builds = compared_builds(args)
            if not builds:
                print("two builds share a label (or one is called floor)")
                return 2
            try:
                return run_openings_compare(root, env, builds, args)
            finally:
                if sound:
                    sound.terminate()
                    sound.wait()
        floor_argv = [args.floor, "0", "0"] + (["--panel"] if args.mode == "openings" else []) + floor_options(args)
        floor = Subject("floor", floor_argv, "Quorvel floor", env)
        app = Subject("app", [args.binary], "Quorvel", env)
        try:
            floor.launch()
            if args.compare:
                return run_compare(floor, root, env, args)
            app.launch()
            if not app.window or not floor.window:
                print("a window never mapped")
                return 1
            if args.mode == "open":
                _, left, top, width = app.window
                x("xdotool", "mousemove", str(left + width // 2), str(top + 20))
            time.sleep(args.settle)
            if args.mode == "openings":
                run_openings(app, floor, args)
                return 0
            pss_start = None
            results = []
            for round_no in range(1, args.rounds + 1):
                load = read_text("/proc/loadavg").split()[:3]
                print(f"round {round_no}: {args.seconds:.0f} s, mode {args.mode}, load average {' '.join(load)}")
                before = {s.label: snapshot(s) for s in (floor, app)}
                frames = {}
                stop = threading.Event()
                workers = [threading.Thread(target=count_frames, args=(args.damage, s.window, args.seconds, frames, s.label))
                           for s in (floor, app)]
                if args.mode == "cycle":
                    workers.append(threading.Thread(target=toggle_panel, args=(app, args.cycle_every, stop)))
                for w in workers:
                    w.start()
                time.sleep(args.seconds)
                stop.set()
                for w in workers:
                    w.join()
                if args.mode == "cycle":
                    x("xdotool", "mousemove", "10", "1000")
                after = {s.label: snapshot(s) for s in (floor, app)}
                f_cpu, f_pss = report(floor, before["floor"], after["floor"], args.seconds)
                a_cpu, a_pss = report(app, before["app"], after["app"], args.seconds)
                if pss_start is None:
                    pss_start = (f_pss, a_pss)
                ratio = a_cpu / f_cpu if f_cpu > 0 else float("inf")
                frame_text = ""
                if args.damage:
                    frame_text = f"  frames floor {frames.get('floor')} app {frames.get('app')}"
                print(f"  => cpu app/floor {ratio:5.2f}x ({a_cpu:.2f} % vs {f_cpu:.2f} %), "
                      f"pss app/floor {a_pss / f_pss:4.2f}x{frame_text}")
                results.append((a_cpu, f_cpu, a_pss, f_pss))
            print("summary: " + "; ".join(f"cpu {a:.2f}/{f:.2f} % pss {ap_:.0f}/{fp:.0f} MB" for a, f, ap_, fp in results))
            if args.mode == "cycle" and pss_start:
                print(f"pss growth over the rounds: app {results[-1][2] - pss_start[1]:+.1f} MB, "
                      f"floor {results[-1][3] - pss_start[0]:+.1f} MB")
        finally:
            app.stop()
            floor.stop()
            if sound:
                sound.terminate()
                sound.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
