"""Hostile stores, by hand (not a test): what a full disk, a read-only or busy usage database and a
full runtime folder cost, for one build or for an old and a new build side by side.

usage: python3 bench/hostile/stores.py [NEW-BUILD-DIR [OLD-BUILD-DIR]]
       (defaults: build/default and no old build; each needs src/tools/quorvel-invoke, and
       src/main/quorvel for the runtime-folder case; run under scripts/with-desktop.sh for the
       cases that need a desktop or a session bus, which are skipped otherwise)

Each case runs in fresh private folders, one process per run, and reports the wall time, the
peak resident memory (ru_maxrss of the process and what it waited for), the answer and whether
the database changed:
  - full disk: RLIMIT_FSIZE 0 on quorvel-invoke (every write fails, as on a full disk) for each
    usage change, and for dismissing a notice (desktop only: the notice store lives with the
    notification monitor);
  - read-only database: the same changes on a usage.db that cannot be written (a read-only
    tmpfs in a private mount namespace as root, the file's mode otherwise);
  - busy at start: another connection holds usage.db with BEGIN EXCLUSIVE while quorvel-invoke
    starts and answers usage_report and usage_configure;
  - busy after start: the lock is taken once the store is open (quorvel-invoke --threads 2), so
    the command meets a held file and the tracker's ticks;
  - full runtime folder (desktop and root): the program started with XDG_RUNTIME_DIR on a full
    tmpfs; the time until its tray menu is on the bus, or until it exits.
"""
import os
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

USAGE_SCHEMA = """
CREATE TABLE apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, process_name TEXT NOT NULL, executable_path TEXT,
  category TEXT NOT NULL, category_override TEXT, hidden INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, app_id TEXT NOT NULL, started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL, duration_seconds INTEGER NOT NULL, focus_id INTEGER, day TEXT NOT NULL);
CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, 1, 1);
INSERT INTO prefs VALUES ('enabled', '0'), ('paused', '1'), ('idle_secs', '1800'), ('next_focus', '7');
"""

NOTICE_SCHEMA = """
CREATE TABLE NotificationHandler (RecordId INTEGER PRIMARY KEY, PrimaryId TEXT NOT NULL UNIQUE);
CREATE TABLE Notification (Id INTEGER PRIMARY KEY, HandlerId INTEGER, Type TEXT NOT NULL, Payload BLOB,
  ArrivalTime INTEGER);
INSERT INTO NotificationHandler VALUES (1, 'bench');
INSERT INTO Notification VALUES (1, 1, 'toast',
  '<toast><visual><binding template="ToastGeneric"><text>hello</text></binding></visual></toast>', 133000000000000000);
"""

CHANGES = [
    ("usage_configure", '{"enabled":true,"paused":false,"idleMinutes":5,"retentionDays":30}'),
    ("usage_set_category", '{"appId":"code","category":"Deep work"}'),
    ("usage_clear", "{}"),
    ("usage_focus_begin", "{}"),
]


def seed_usage(folder):
    os.makedirs(folder, mode=0o700, exist_ok=True)
    db = sqlite3.connect(os.path.join(folder, "usage.db"))
    now = int(time.time())
    db.executescript(USAGE_SCHEMA)
    db.execute("INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES "
               "('code', ?, ?, 600, date(?, 'unixepoch', 'localtime'))", (now - 900, now - 300, now - 900))
    db.commit()
    db.close()


def dump(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return [db.execute(f"SELECT * FROM {t} ORDER BY 1").fetchall() for t in ("prefs", "apps", "sessions")]
    finally:
        db.close()


def measured(argv, env, limit_fsize=None, during=None):
    """Runs argv to its end; returns (seconds, peak MB, exit status, answer text)."""
    def limits():
        if limit_fsize is not None:
            # A full disk fails a write with ENOSPC and sends no signal: SIGXFSZ, which the size
            # limit sends instead, is ignored, so the write fails with EFBIG as it would there.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_fsize, resource.RLIM_INFINITY))
    started = time.monotonic()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         preexec_fn=limits)
    out = {}
    readers = [threading.Thread(target=lambda n=n, f=f: out.__setitem__(n, f.read()))
               for n, f in (("out", p.stdout), ("err", p.stderr))]
    for r in readers:
        r.start()
    if during:
        during(p)
    _, status, usage = os.wait4(p.pid, 0)  # the child's own peak, with what it waited for
    elapsed = time.monotonic() - started
    for r in readers:
        r.join()
    code = p.returncode = os.waitstatus_to_exitcode(status)
    last = (out.get("err") or "").strip().splitlines()
    if code == 0:
        answer = (out.get("out") or "").strip()
    elif code == 1 and last:
        answer = "refused: " + last[-1]
    else:
        answer = f"exit {code}" + (": " + last[-1] if last else "")
    return elapsed, usage.ru_maxrss / 1024, code, answer


def private_env(root):
    env = dict(os.environ)
    env.pop("XDG_DATA_HOME", None)
    for name in ("APPDATA", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "HOME"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["NO_AT_BRIDGE"] = "1"
    return env


def row(case, build, seconds, mb, answer, changed=""):
    short = answer if len(answer) <= 90 else answer[:87] + "..."
    print(f"{case:<34} {build:<4} {seconds:8.2f} s {mb:7.1f} MB  {changed:<9} {short}", flush=True)


def can_mount():
    return subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode == 0


def bench_full_disk(builds):
    for name, args in CHANGES:
        for label, build in builds:
            with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
                env = private_env(root)
                folder = os.path.join(env["APPDATA"], "Quorvel")
                seed_usage(folder)
                before = dump(os.path.join(folder, "usage.db"))
                s, mb, _, answer = measured([invoke(build), name, args], env, limit_fsize=0)
                changed = "changed" if dump(os.path.join(folder, "usage.db")) != before else "unchanged"
                row(f"full disk: {name}", label, s, mb, answer, changed)


def bench_read_only(builds):
    mounted = os.geteuid() == 0 and can_mount()
    if os.geteuid() == 0 and not mounted:
        print("read-only database: skipped (root ignores file modes and no private mount is possible)")
        return
    for name, args in CHANGES:
        for label, build in builds:
            with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
                env = private_env(root)
                folder = os.path.join(env["APPDATA"], "Quorvel")
                seed = os.path.join(root, "seed")
                seed_usage(seed)
                before = dump(os.path.join(seed, "usage.db"))
                if mounted:
                    os.makedirs(folder, mode=0o700)
                    script = ('mount -t tmpfs -o size=1m,mode=0700 tmpfs "$1" && cp "$2/usage.db" "$1/" && '
                              'mount -o remount,ro "$1" && exec "$3" "$4" "$5"')
                    argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", folder, seed,
                            invoke(build), name, args]
                    s, mb, _, answer = measured(argv, env)
                    changed = "n/a"  # the mount went with the process: nothing outlives it
                else:
                    shutil.copytree(seed, folder)
                    os.chmod(os.path.join(folder, "usage.db"), 0o444)
                    os.chmod(folder, 0o500)
                    s, mb, _, answer = measured([invoke(build), name, args], env)
                    os.chmod(folder, 0o700)
                    changed = "changed" if dump(os.path.join(folder, "usage.db")) != before else "unchanged"
                row(f"read-only db: {name}", label, s, mb, answer, changed)


def hold_exclusive(path):
    db = sqlite3.connect(path, isolation_level=None, timeout=0)
    db.execute("BEGIN EXCLUSIVE")
    return db


def bench_busy_at_start(builds):
    for name, args in [("usage_report", '{"range":"today"}'), CHANGES[0]]:
        for label, build in builds:
            with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
                env = private_env(root)
                folder = os.path.join(env["APPDATA"], "Quorvel")
                seed_usage(folder)
                before = dump(os.path.join(folder, "usage.db"))
                holder = hold_exclusive(os.path.join(folder, "usage.db"))
                s, mb, _, answer = measured([invoke(build), name, args], env)
                holder.rollback()
                holder.close()
                changed = "changed" if dump(os.path.join(folder, "usage.db")) != before else "unchanged"
                if answer.startswith('{"prefs"'):
                    answer = answer[:answer.index(',"screenSeconds"')] + ",...}"
                row(f"busy at start: {name}", label, s, mb, answer, changed)


def bench_busy_after_start(builds):
    for label, build in builds:
        with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
            env = private_env(root)
            folder = os.path.join(env["APPDATA"], "Quorvel")
            seed_usage(folder)
            held = []

            def take_lock_after_start(_):
                time.sleep(1.0)  # the store is open by then; the command runs at 2 s
                held.append(hold_exclusive(os.path.join(folder, "usage.db")))

            s, mb, _, answer = measured([invoke(build), "--threads", "2", "usage_report", '{"range":"today"}'], env,
                                        during=take_lock_after_start)
            for db in held:
                db.rollback()
                db.close()
            if answer.startswith('{"prefs"'):
                answer = answer[:answer.index(',"screenSeconds"')] + ",...}"
            row("busy after start: usage_report", label, s - 2.0, mb, answer + "  (time after the 2 s of threads)")


def bench_notice_full_disk(builds):
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("full disk: dismiss_system_notices: skipped (no session bus; run under scripts/with-desktop.sh)")
        return
    for label, build in builds:
        with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
            env = private_env(root)
            notices = os.path.join(env["APPDATA"], "Quorvel", "notices")
            os.makedirs(notices, mode=0o700)
            db_path = os.path.join(notices, "wpndatabase.db")
            db = sqlite3.connect(db_path)
            db.executescript(NOTICE_SCHEMA)
            db.close()
            s, mb, _, answer = measured([invoke(build), "dismiss_system_notices", '{"ids":["win-1"]}'], env,
                                        limit_fsize=0)
            left = sqlite3.connect(db_path).execute("SELECT count(*) FROM Notification").fetchone()[0]
            row("full disk: dismiss_system_notices", label, s, mb, answer, "unchanged" if left else "changed")


def tray_on_bus(pid):
    try:
        from gi.repository import Gio, GLib
    except ImportError:
        return False
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None,
                          GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), GLib.VariantType("(u)"),
                                  Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
            if owner == pid:
                bus.call_sync(name, "/org/ayatana/NotificationItem/quorvel/Menu", "com.canonical.dbusmenu", "GetLayout",
                              GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 2000, None)
                return True
        except GLib.Error:
            continue
    return False


def bench_full_runtime(builds):
    if not os.environ.get("DISPLAY") or not can_mount():
        print("full runtime folder: skipped (needs a desktop and a private mount namespace)")
        return
    script = ('mount -t tmpfs -o size=64k,mode=0700 tmpfs "$1" && mkdir -m 0700 "$1/quorvel" && '
              '{ cat /dev/zero > "$1/.fill" 2>/dev/null || true; } && exec "$2"')
    for label, build in builds:
        app = os.path.join(build, "src", "main", "quorvel")
        with tempfile.TemporaryDirectory(prefix="quorvel-hostile-") as root:
            env = private_env(root)
            outcome = {}

            def ended(p):
                # Without reaping it: measured() collects its status and peak memory.
                return os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None

            def watch(p):
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and not ended(p):
                    if tray_on_bus(p.pid):
                        outcome["up"] = time.monotonic()
                        p.terminate()
                        return
                    time.sleep(0.1)

            started = time.monotonic()
            s, mb, code, answer = measured(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                            env["XDG_RUNTIME_DIR"], app], env, during=watch)
            if "up" in outcome:
                row("full runtime folder: start", label, outcome["up"] - started, mb, "running, tray on the bus")
            else:
                row("full runtime folder: start", label, s, mb, answer)


def invoke(build):
    return os.path.join(build, "src", "tools", "quorvel-invoke")


def main():
    new = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default")
    builds = [("new", new)]
    if len(sys.argv) > 2:
        builds.insert(0, ("old", sys.argv[2]))
    for _, build in builds:
        if not os.access(invoke(build), os.X_OK):
            sys.exit(f"no {invoke(build)}: build the default preset there first")
    print(f"{'case':<34} {'':<4} {'time':>10} {'peak':>10}  {'database':<9} answer")
    bench_full_disk(builds)
    bench_notice_full_disk(builds)
    bench_read_only(builds)
    bench_busy_at_start(builds)
    bench_busy_after_start(builds)
    bench_full_runtime(builds)


if __name__ == "__main__":
    main()
