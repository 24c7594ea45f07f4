"""Runs image_paths_bench of two builds in turn, ROUNDS times each (default 2), and prints the
median wall time of every path in both, with each build's answer.

usage: python3 bench/convert/compare_image_paths.py OLD-BUILD-DIR NEW-BUILD-DIR [ROUNDS]
       (each BUILD-DIR is a default-preset build with the image_paths_bench target built)
"""
import json
import os
import statistics
import subprocess
import sys


def run(build):
    binary = os.path.join(build, "bench", "convert", "image_paths_bench")
    out = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True, check=True).stdout
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/iterations")[0]
            rows[name] = (b["real_time"], b.get("label", ""))
    return rows


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    builds = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    times = [{}, {}]
    answers = [{}, {}]
    for _ in range(rounds):
        for i, build in enumerate(builds):
            for name, (ms, label) in run(build).items():
                times[i].setdefault(name, []).append(ms)
                answers[i][name] = label
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; {rounds} rounds of 3 runs, median ms")
    print(f"{'path':44} {'old ms':>10} {'new ms':>10}  old answer / new answer")
    for name in times[0]:
        old = statistics.median(times[0][name])
        new = statistics.median(times[1].get(name, [float("nan")]))
        print(f"{name:44} {old:10.3f} {new:10.3f}  {answers[0][name][:48]} / {answers[1].get(name, '')[:48]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
