"""Whether the web process grows with openings of the panel, on a quiet machine and on a loaded one,
by hand (not a test).

usage: python3 bench/openings_memory_probe.py BENCH [--openings 400] [--every 40] [--cores 6,7] [--busy 3]
                                              [--keep MB]

BENCH is build/default/tests/shell/open_cycle_bench (it starts its own Xvfb). The probe runs it twice
with SETTLE=1, pinned to --cores: first alone at a raised priority (quiet), then beside --busy busy
loops pinned to the same cores (loaded), so the load is the probe's own whatever else the machine
runs. Every --every openings the bench reports the web process's private dirty memory right after a
closing and at rest, as the interface test measures it (after a full garbage collection in the page,
the least over two of the allocators' trim periods with the panel closed), whole and split into the
heaps glibc gives the process's threads and the rest. The probe prints the levels at rest side by
side and, for each part, the growth per opening over the last three batches (what the interface test
judges) and per 100 openings over all reports after the first (which the warming caches and buffer
pools dominate). --keep MB has the page keep that much written memory with every opening, as the
interface test's check of itself does, to see what a leak looks like beside the levels.
"""
import argparse
import os
import re
import subprocess
import sys

# Has the page keep MB of written memory each time the panel opens (once per opening, however often
# the bench repeats the hover event while it waits for the page).
KEEP_SCRIPT = """const kept = []; let open = false;
window.__QUORVEL__.listen('notch-hover', (on) => {
  if (on === true && !open) kept.push(new Uint8Array(%d).fill(1));
  open = on === true;
});"""


def slope(points):
    """Least-squares slope of (openings, MB) in MB per opening; None with fewer than two."""
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    var = sum((p[0] - mx) ** 2 for p in points)
    return sum((p[0] - mx) * (p[1] - my) for p in points) / var if var else None


def run(bench, openings, every, cores, busy, quiet, keep_mb):
    env = dict(os.environ, SETTLE="1")
    env.pop("DISPLAY", None)
    if keep_mb:
        env["SCRIPT"] = KEEP_SCRIPT % int(keep_mb * 1024 * 1024)
    loops = []
    try:
        if not quiet:
            for _ in range(busy):
                loops.append(subprocess.Popen(["taskset", "-c", cores, "sh", "-c", "while :; do :; done"]))
        command = ["taskset", "-c", cores] + (["nice", "-n", "-15"] if quiet else []) + [bench, str(openings), str(every)]
        out = subprocess.run(command, env=env, capture_output=True, text=True, check=True).stdout
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    closed, rest = [], []
    for line in out.splitlines():
        found = re.match(r"\s*(\d+) openings .* web process uss .*\(dirty\s+([\d.]+)\)", line)
        if found:
            closed.append((int(found.group(1)), float(found.group(2))))
        found = re.match(r"\s*web process dirty at rest\s+([\d.]+) MB "
                         r"\(threads' heaps\s+([\d.]+), besides\s+([\d.]+)\)", line)
        if found and closed:
            rest.append((closed[-1][0],) + tuple(float(found.group(i)) for i in (1, 2, 3)))
    return closed, rest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--openings", type=int, default=400)
    parser.add_argument("--every", type=int, default=40)
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--busy", type=int, default=3)
    parser.add_argument("--keep", type=float, default=0, metavar="MB")
    args = parser.parse_args()
    results = {}
    for quiet in (True, False):
        label = "quiet" if quiet else f"loaded ({args.busy} busy loops)"
        print(f"running {label} ...", flush=True)
        results[label] = run(args.bench, args.openings, args.every, args.cores, args.busy, quiet, args.keep)
    print("at rest, MB: whole / threads' heaps / besides")
    print(f"{'openings':>8}" + "".join(f"  {label[:6]:>22}" for label in results))
    rows = sorted({r[0] for _, rest in results.values() for r in rest})
    for n in rows:
        cells = ""
        for _, rest in results.values():
            r = {row[0]: row for row in rest}.get(n)
            cells += f"  {'%6.1f / %5.1f / %5.1f' % r[1:] if r else '':>22}"
        print(f"{n:>8}" + cells)

    def per_opening(v):
        return "n/a" if v is None else f"{v:+.3f} MB"

    def per_100(v):
        return "n/a" if v is None else f"{100 * v:+.1f} MB"

    for label, (closed, rest) in results.items():
        print(f"{label}: right after a closing {per_100(slope([p for p in closed if p[0] > 0][1:]))} per 100 openings")
        for i, part in ((1, "whole"), (2, "threads' heaps"), (3, "besides")):
            points = [(r[0], r[i]) for r in rest if r[0] > 0]
            print(f"  at rest, {part}: {per_opening(slope(points[-4:]))} per opening over the last three batches, "
                  f"{per_100(slope(points[1:]))} per 100 openings over all but the first")
    return 0


if __name__ == "__main__":
    sys.exit(main())
