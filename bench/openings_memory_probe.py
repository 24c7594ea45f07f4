"""Whether the web process grows with openings of the panel, on a quiet machine and on a loaded one,
by hand (not a test).

usage: python3 bench/openings_memory_probe.py BENCH [--openings 240] [--every 40] [--cores 6,7] [--busy 3]

BENCH is build/default/tests/shell/open_cycle_bench (it starts its own Xvfb). The probe runs it twice
with SETTLE=1, pinned to --cores: first alone at a raised priority (quiet), then beside --busy busy
loops pinned to the same cores (loaded), so the load is the probe's own whatever else the machine
runs. Every --every openings the bench reports the web process's private dirty memory right after a
closing and at rest (the least over two of the allocators' trim periods with the panel closed); the
probe prints both series side by side and, for each, the growth per 100 openings (least squares
over the reports after the first, which the warming caches and buffer pools dominate).
"""
import argparse
import os
import re
import subprocess
import sys


def slope_per_100(points):
    """Least-squares slope of (openings, MB) in MB per 100 openings; None with fewer than two."""
    if len(points) < 2:
        return None
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    var = sum((p[0] - mx) ** 2 for p in points)
    return 100 * sum((p[0] - mx) * (p[1] - my) for p in points) / var if var else None


def run(bench, openings, every, cores, busy, quiet):
    env = dict(os.environ, SETTLE="1")
    env.pop("DISPLAY", None)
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
        found = re.match(r"\s*web process dirty at rest\s+([\d.]+)", line)
        if found and closed:
            rest.append((closed[-1][0], float(found.group(1))))
    return closed, rest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--openings", type=int, default=240)
    parser.add_argument("--every", type=int, default=40)
    parser.add_argument("--cores", default="6,7")
    parser.add_argument("--busy", type=int, default=3)
    args = parser.parse_args()
    results = {}
    for quiet in (True, False):
        label = "quiet" if quiet else f"loaded ({args.busy} busy loops)"
        print(f"running {label} ...", flush=True)
        results[label] = run(args.bench, args.openings, args.every, args.cores, args.busy, quiet)
    print(f"{'openings':>8}" + "".join(f"  {label[:6] + ' closed':>14} {label[:6] + ' rest':>12}" for label in results))
    rows = sorted({n for closed, _ in results.values() for n, _ in closed})
    for n in rows:
        cells = ""
        for closed, rest in results.values():
            c = dict(closed).get(n)
            r = dict(rest).get(n)
            cells += f"  {c if c is not None else '':>14} {r if r is not None else '':>12}"
        print(f"{n:>8}" + cells)
    for label, (closed, rest) in results.items():
        grow_closed = slope_per_100([p for p in closed if p[0] > 0][1:])
        grow_rest = slope_per_100([p for p in rest if p[0] > 0][1:])
        def fmt(v):
            return "n/a" if v is None else f"{v:+.1f} MB"
        print(f"{label}: growth per 100 openings {fmt(grow_closed)} right after a closing, {fmt(grow_rest)} at rest")
    return 0


if __name__ == "__main__":
    sys.exit(main())
