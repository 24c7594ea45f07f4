"""Screen time's file changed under the developer harness and the real program (run under
scripts/with-desktop.sh, openbox, no compositor), with an xmessage window in front to be tracked.

usage: usage_file_e2e.py CASE BINARY INVOKE
  damaged   usage.db damaged in place (the sessions table's root page zeroed, 20 KiB overwritten in the
            middle) while the harness's threads, then the program, write it: it is not written again,
            changes are refused with the reason, and a sound copy put in its place is taken up
  replaced  usage.db replaced by a sound copy, then deleted, while the harness's threads, then the
            program, run: the copy, then a new file, receive the session in front; the old file is
            not written again
  folder    usage.db's folder takes no new file when they start: once it does, the file is made and
            screen time is kept
The program's answers are what its Usage page and Privacy settings show. Each step prints the file's
size and SHA-256 and the answers, for the record.
"""
import datetime
import hashlib
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_walk as sw  # noqa: E402
from app_e2e import Failure, LockedFolder, check, wait_for  # noqa: E402

# What is judged here is the file and what the pages say of it, not how fast they paint: the walk's
# paint bound is widened for a loaded machine running other end-to-end tests beside this one (its
# start bound is already wide).
sw.PAINT_BOUND_S = 60.0

SKIPPED = 77
SEEDED = "Seeded Editor"
REPLACEMENT = "Replacement Writer"
READ_ERROR = "Couldn't read usage data"
BOUND_S = 40.0  # a tick every 2 s and a page polling every 4 s, on a loaded machine


def record(path):
    """The file's bytes as (size, SHA-256), or "missing"."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except FileNotFoundError:
        return "missing"
    return f"{len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()[:16]}"


def note(text):
    print(text, flush=True)


def seed(path, app, title, idle_secs=900):
    """A usage database as weeks of use leave it: `app` used for an hour today (and tomorrow), and
    some 150 KiB of sessions of the weeks before."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    db = sqlite3.connect(path)
    now = int(time.time())
    today = datetime.date.fromtimestamp(now)
    days = (today.isoformat(), (today + datetime.timedelta(days=1)).isoformat())
    with db:
        db.executescript("""
            CREATE TABLE apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, process_name TEXT NOT NULL,
              executable_path TEXT, category TEXT NOT NULL, category_override TEXT,
              hidden INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
            CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, app_id TEXT NOT NULL,
              started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, duration_seconds INTEGER NOT NULL,
              focus_id INTEGER, day TEXT NOT NULL);
            CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);""")
        db.execute("INSERT INTO prefs VALUES ('idle_secs', ?)", (str(idle_secs),))
        db.execute("INSERT INTO apps VALUES (?, ?, ?, '', 'Development', NULL, 0, ?, ?)",
                   (app, title, app + ".exe", now, now))
        # The hour again on the next day: a run that goes past midnight shows a new day's page,
        # which must still name the application.
        db.executemany("INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES (?, ?, ?, 3600, ?)",
                       [(app, now - 7200 + 86400 * n, now - 3600 + 86400 * n, day) for n, day in enumerate(days)])
        # Within the 90 days kept, so that none of them is purged and their pages stay in use.
        past = now - 40 * 86400
        db.executemany("INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) "
                       "VALUES (?, ?, ?, 30, ?)", [(app, past + 600 * i, past + 600 * i + 30,
                                                    time.strftime("%Y-%m-%d", time.localtime(past + 600 * i)))
                                                   for i in range(3000)])
    db.close()


def tracked_rows(path):
    """The sessions of the window in front, read without writing (0 when the file cannot be read)."""
    try:
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)
        try:
            return db.execute("SELECT count(*) FROM sessions WHERE app_id LIKE '%xmessage%'").fetchone()[0]
        finally:
            db.close()
    except sqlite3.Error:
        return 0


def zero_sessions_root(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    page = db.execute("PRAGMA page_size").fetchone()[0]
    root = db.execute("SELECT rootpage FROM sqlite_master WHERE name = 'sessions'").fetchone()[0]
    db.close()
    with open(path, "r+b") as file:
        file.seek((root - 1) * page)
        file.write(bytes(page))


def overwrite_middle(path):
    size = os.path.getsize(path)
    with open(path, "r+b") as file:
        file.seek(size // 2 - 10240)
        file.write(b"\x5a" * 20480)


DAMAGES = {"the sessions table's root page zeroed": zero_sessions_root,
           "20 KiB overwritten in the middle": overwrite_middle}


class Front:
    """An xmessage window in front, for the tracker to time."""

    def __init__(self, env):
        self.process = subprocess.Popen(["xmessage", "-name", "usage-e2e", "-geometry", "420x120+400+500",
                                         "Screen time is kept for this window."], env=env)
        window = wait_for("the xmessage window", lambda: sw.x("xdotool", "search", "--classname", "usage-e2e").split())
        self.window = window[0]
        self.activate()

    def activate(self):
        sw.x("xdotool", "windowactivate", "--sync", self.window)

    def close(self):
        self.process.kill()
        self.process.wait()


class Case:
    def __init__(self, binary, invoke, root):
        self.binary, self.invoke, self.root = binary, invoke, root
        self.walk = sw.Walk(binary, invoke, os.path.join(root, "shots"), root)
        self.env = self.walk.env
        self.folder = os.path.join(self.env["APPDATA"], "Quorvel")
        self.db = os.path.join(self.folder, "usage.db")
        self.front = Front(self.env)

    # -- the harness

    def harness(self, command, args="{}", threads=None):
        argv = [self.invoke] + (["--threads", str(threads)] if threads else []) + [command, args]
        return subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def answer(self, process):
        out, err = process.communicate(timeout=240)
        said = (out if process.returncode == 0 else err).strip().splitlines()
        return process.returncode, said[-1] if said else ""

    def ask(self, command, args="{}"):
        return self.answer(self.harness(command, args))

    # -- the program

    def start_program(self):
        """The program with its panel open, drawn whole."""
        self.front.activate()
        self.walk.start()
        # The walk's clicks may have put the notch in front before the tracker's first look,
        # and time in the notch opens no session: the user goes back to the window.
        self.front.activate()

    def stop_program(self):
        self.walk.stop()

    def title_bar(self):
        """The screen box of the open panel's page title."""
        box = "(() => { const r = document.querySelector('.layer-expanded .chrome-title').getBoundingClientRect(); " \
              "return [r.left, r.top, r.width, r.height].map(Math.round); })()"
        left, top, width, height = self.walk.script.evaluate(box)
        return (self.walk.origin[0] + left, self.walk.origin[1] + top, width, height)

    def usage_page_shows(self, text, present=True, timeout=BOUND_S):
        # The page keeps the last report it read while later reads are refused: it is opened afresh.
        # The Usage page left for Home may draw a new report of its own meanwhile, which the walk's
        # wait would take for Home's frame; Home counts as drawn once the title says so, so that
        # the Usage page's own wait starts from Home's frame.
        leaving = self.walk.where != "Home"
        title = self.title_bar() if leaving else None
        before = sw.grab(title) if leaving else None
        patiently(lambda: self.walk.go_tool("Classic", "Home"))
        if leaving:
            wait_for("Home's title on screen", lambda: sw.changed_share(before, sw.grab(title)) >= sw.NEW_PAGE_SHARE,
                     timeout=sw.PAINT_BOUND_S, interval=0.1)
        patiently(lambda: self.walk.go_tool("Classic", "Usage"))
        shown = wait_for(f"the Usage page {'to show' if present else 'to leave'} {text!r}",
                         lambda: self.walk.page_shows(text) == present, timeout=timeout, interval=0.5)
        note(f"  the Usage page {'shows' if present else 'no longer shows'} {text!r}")
        return shown

    def pause_refused(self):
        """Pause tracking on the Privacy page: a refused change is taken back, and nothing is stored."""
        patiently(lambda: self.walk.go_settings_page("Privacy"))
        switch = wait_for("the Pause tracking switch", lambda: self.walk.page.button(
            "Pause tracking", roles=("toggle button", "switch")), timeout=sw.PAINT_BOUND_S)
        check(not sw.has_state(switch, sw.Atspi.StateType.CHECKED), "tracking is paused already")
        patiently(lambda: sw.click(switch, self.walk.pane()))
        time.sleep(3)  # the host's answer, and the page taking the switch back
        switch = self.walk.page.button("Pause tracking", roles=("toggle button", "switch"))
        paused = switch is not None and sw.has_state(switch, sw.Atspi.StateType.CHECKED)
        note(f"  Pause tracking on the Privacy page: {'kept (stored)' if paused else 'taken back (refused)'}")
        return not paused


def patiently(action, tries=3):
    """Runs a step of the walk again when the page was too busy to answer its accessibility tree
    (a machine loaded by other end-to-end tests); any other failure stands."""
    for left in range(tries - 1, -1, -1):
        try:
            return action()
        except Failure as failure:
            if left == 0 or not str(failure).startswith("no answer from the accessibility tree"):
                raise
            note(f"  asked again: {failure}")
            time.sleep(1)


def wait_tracked(path, more_than=0, what="the window in front to be written"):
    """The number of sessions of the window in front, once there are more than `more_than`."""
    wait_for(what, lambda: tracked_rows(path) > more_than, timeout=BOUND_S, interval=0.5)
    return tracked_rows(path)


def case_damaged(case):
    sound = os.path.join(case.root, "sound.db")
    seed(sound, "seeded", SEEDED)
    refusal = "database disk image is malformed"
    for name, damage in DAMAGES.items():
        note(f"harness, {name}:")
        shutil.copy(sound, case.db)
        running = case.harness("usage_configure", '{"enabled":true,"paused":true,"idleMinutes":15,"retentionDays":90}',
                               threads=14)
        wait_tracked(case.db)
        note(f"  before the damage: {record(case.db)}")
        damage(case.db)
        damaged = record(case.db)
        note(f"  damaged: {damaged}")
        status, said = case.answer(running)
        note(f"  usage_configure after --threads 14: status {status}, {said!r}")
        check((status, said) == (1, f"The usage settings could not be saved ({refusal})."), "the change was not refused")
        for command, args in (("usage_report", '{"range":"today"}'), ("usage_clear", "{}")):
            status, said = case.ask(command, args)
            note(f"  {command}: status {status}, {said!r}")
            check(status == 1 and refusal in said, f"{command} was not refused")
        note(f"  after: {record(case.db)}")
        check(record(case.db) == damaged, "the damaged file was written")
        check(not os.path.exists(case.db + "-journal"), "a journal was left beside the damaged file")

    note("the program:")
    shutil.copy(sound, case.db)
    case.start_program()
    try:
        case.usage_page_shows(SEEDED)
        rows = wait_tracked(case.db)
        for name, damage in DAMAGES.items():
            note(f"  {name}:")
            note(f"  before the damage: {record(case.db)}")
            damage(case.db)
            damaged = record(case.db)
            note(f"  damaged: {damaged}")
            case.usage_page_shows(READ_ERROR)
            check(case.pause_refused(), "pausing was stored in a damaged file")
            time.sleep(6)  # three more ticks
            note(f"  after: {record(case.db)}")
            check(record(case.db) == damaged, "the damaged file was written")
            check(not os.path.exists(case.db + "-journal"), "a journal was left beside the damaged file")
            copy = os.path.join(case.root, "copy.db")
            shutil.copy(sound, copy)
            os.rename(copy, case.db)
            note("  a sound copy renamed over it")
            case.usage_page_shows(READ_ERROR, present=False)
            case.usage_page_shows(SEEDED)
            # A new store times no session yet, and time in the notch goes to none: the user goes
            # back to the window.
            case.front.activate()
            rows = wait_tracked(case.db, 0, "the window in front to be written into the sound copy")
            note(f"  the sound copy: {record(case.db)}, {rows} session(s) of the window in front")
    finally:
        case.stop_program()


def case_replaced(case):
    def replace(what):
        copy = os.path.join(case.root, "copy.db")
        seed(copy, "replacement", REPLACEMENT, idle_secs=1800)
        os.link(case.db, os.path.join(case.root, "old.db"))
        os.rename(copy, case.db)
        old = record(os.path.join(case.root, "old.db"))
        note(f"  {what}: the old file {old}, the new one {record(case.db)}")
        return old

    def old_unchanged(old):
        path = os.path.join(case.root, "old.db")
        note(f"  the old file after: {record(path)}")
        check(record(path) == old, "the old file was still written")
        os.remove(path)

    note("harness, a sound copy renamed over it:")
    seed(case.db, "seeded", SEEDED)
    running = case.harness("usage_report", '{"range":"today"}', threads=14)
    wait_tracked(case.db)
    old = replace("replaced")
    status, said = case.answer(running)
    note(f"  usage_report after --threads 14: status {status}, {said[:160]!r}")
    check(status == 0 and REPLACEMENT in said and SEEDED not in said, "the report is not the new file's")
    check(tracked_rows(case.db) > 0, "the window in front was not written into the new file")
    old_unchanged(old)

    note("harness, deleted:")
    running = case.harness("usage_today", threads=14)
    wait_tracked(case.db)
    os.remove(case.db)
    note("  deleted")
    status, said = case.answer(running)
    note(f"  usage_today after --threads 14: status {status}, {said!r}; the file: {record(case.db)}")
    check(status == 0 and os.path.exists(case.db), "no new file was made")
    check(tracked_rows(case.db) > 0, "the window in front was not written into the new file")

    note("the program:")
    os.remove(case.db)
    seed(case.db, "seeded", SEEDED)
    case.start_program()
    try:
        case.usage_page_shows(SEEDED)
        wait_tracked(case.db)
        old = replace("a sound copy renamed over it")
        case.usage_page_shows(REPLACEMENT)
        case.usage_page_shows(SEEDED, present=False)
        rows = wait_tracked(case.db, 0, "the window in front to be written into the new file")
        note(f"  the new file: {record(case.db)}, {rows} session(s) of the window in front")
        old_unchanged(old)
        os.remove(case.db)
        note("  deleted")
        rows = wait_tracked(case.db, 0, "a new file with the window in front")
        note(f"  the new file: {record(case.db)}, {rows} session(s) of the window in front")
        case.usage_page_shows(REPLACEMENT, present=False)
    finally:
        case.stop_program()


def case_folder(case):
    # What the program keeps beside usage.db exists already; only usage.db is new.
    for sub in ("webview", "notices"):
        os.makedirs(os.path.join(case.folder, sub), exist_ok=True)

    note("harness:")
    locked = LockedFolder(case.folder)
    if not locked.works:
        raise SystemExit(SKIPPED)
    try:
        status, said = case.ask("usage_report", '{"range":"today"}')
        note(f"  folder locked: usage_report status {status}, {said!r}; the file: {record(case.db)}")
        check((status, said) == (1, "Screen time could not be read (unable to open database file)."),
              "the report was not refused")
        running = case.harness("usage_report", '{"range":"today"}', threads=14)
        time.sleep(4)
        locked.release()
        note("  folder opened up")
        status, said = case.answer(running)
        note(f"  usage_report after --threads 14: status {status}, {said[:120]!r}; the file: {record(case.db)}")
        check(status == 0 and os.path.exists(case.db), "screen time did not come back")
        check(tracked_rows(case.db) > 0, "the window in front was not written")
    finally:
        locked.release()

    note("the program:")
    os.remove(case.db)
    locked = LockedFolder(case.folder)
    try:
        case.start_program()
        case.usage_page_shows(READ_ERROR)
        note(f"  the file: {record(case.db)}")
        locked.release()
        note("  folder opened up")
        wait_for("usage.db to be made", lambda: os.path.exists(case.db), timeout=BOUND_S, interval=0.5)
        case.front.activate()  # the notch was in front since: the user goes back to the window
        rows = wait_tracked(case.db, 0, "the window in front to be written")
        note(f"  the file: {record(case.db)}, {rows} session(s) of the window in front")
        case.usage_page_shows(READ_ERROR, present=False)
    finally:
        locked.release()
        case.stop_program()


CASES = {"damaged": case_damaged, "replaced": case_replaced, "folder": case_folder}


# Screens saved by the walk when a step failed, kept past the run's temporary folder.
KEPT_SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "test-results", "usage-file")


def keep_failed_screens(root, name):
    shots = os.path.join(root, "shots")
    saved = sorted(f for f in os.listdir(shots) if f.endswith(".png")) if os.path.isdir(shots) else []
    if not saved:
        return ""
    kept = os.path.normpath(os.path.join(KEPT_SCREENS, name))
    os.makedirs(kept, exist_ok=True)
    for f in saved:
        shutil.copy(os.path.join(shots, f), kept)
    return f" (screens kept in {kept})"


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    name, binary, invoke = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="quorvel-usage-file-") as root:
        case = Case(binary, invoke, root)
        try:
            CASES[name](case)
        except Failure as failure:
            print(f"FAIL {name}: {failure}{keep_failed_screens(root, name)}", file=sys.stderr)
            return 1
        except SystemExit as skipped:
            print(f"skipped {name}: no folder here refuses new files", file=sys.stderr)
            return int(skipped.code)
        finally:
            case.front.close()
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
