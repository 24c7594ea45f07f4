"""Hostile AI-tool folders, by hand (not a test): time and peak memory of `token_usage` in a
private HOME that holds a trap.

usage: python3 bench/hostile/tokens.py [BUILD-DIR ...]
       (BUILD-DIR defaults to build/default; give two, such as a build of the base commit and
       this one, to compare them side by side in one run; each needs src/tools/quorvel-invoke)

The homes, one per case:
  - fifo: a FIFO where Cursor's AI tracking database is expected (~/.cursor/ai-tracking/
    ai-code-tracking.db); opening it to read waits for a writer that never comes;
  - fan-out: under ~/.claude/projects, 14 levels of folders, each with 3 links to the next level
    (3^14 paths to 15 real folders) and one session log at the top.
Each case runs `quorvel-invoke token_usage` in a fresh process, stopped after LIMIT_S seconds;
the figures are its wall time and its peak resident memory (wait4's ru_maxrss).
"""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIMIT_S = 120


def fifo_home(home):
    folder = os.path.join(home, ".cursor", "ai-tracking")
    os.makedirs(folder)
    os.mkfifo(os.path.join(folder, "ai-code-tracking.db"))


def fan_out_home(home):
    projects = os.path.join(home, ".claude", "projects")
    for level in range(15):
        os.makedirs(os.path.join(projects, f"level{level}"))
    for level in range(14):
        for link in "abc":
            os.symlink(os.path.join(projects, f"level{level + 1}"), os.path.join(projects, f"level{level}", link))
    with open(os.path.join(projects, "level0", "s.jsonl"), "w") as f:
        f.write(json.dumps({"usage": {"input_tokens": 10, "output_tokens": 5}, "model": "m"}) + "\n")


CASES = [("fifo", fifo_home), ("fan-out", fan_out_home)]


def run(invoke, prepare):
    work = tempfile.mkdtemp(prefix="quorvel-tokens-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    prepare(home)
    env = dict(os.environ)
    for var in ("APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=work,
               QUORVEL_CURSOR_API_URL="https://127.0.0.1:9", QUORVEL_CURSOR_WEB_URL="https://127.0.0.1:9")
    started = time.monotonic()
    child = subprocess.Popen([invoke, "token_usage", "{}"], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    timer = threading.Timer(LIMIT_S, child.kill)
    timer.start()
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    elapsed = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        return elapsed, usage.ru_maxrss / 1024, f"(no answer in {LIMIT_S} s)"
    providers = json.loads(out)["providers"]
    claude = next((p for p in providers if p["id"] == "claude"), None)
    answer = f"{len(providers)} providers"
    if claude:
        answer += f"; claude requests {claude['requests']}"
    return elapsed, usage.ru_maxrss / 1024, answer


def main():
    builds = sys.argv[1:] or [os.path.join(ROOT, "build", "default")]
    invokes = []
    for build in builds:
        invoke = os.path.join(build, "src", "tools", "quorvel-invoke")
        if not os.access(invoke, os.X_OK):
            sys.exit(f"no {invoke}: build the quorvel-invoke target first")
        invokes.append(invoke)
    print(f"{'case':8} {'build':28} {'time s':>8} {'peak MB':>8}  answer")
    for name, prepare in CASES:
        for build, invoke in zip(builds, invokes):
            elapsed, peak_mb, answer = run(invoke, prepare)
            label = build if len(build) <= 28 else "..." + build[-25:]
            print(f"{name:8} {label:28} {elapsed:8.2f} {peak_mb:8.1f}  {answer}", flush=True)


if __name__ == "__main__":
    main()
