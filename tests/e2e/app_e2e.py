"""The real quorvel binary on a private desktop (run under scripts/with-desktop.sh).

usage: app_e2e.py CASE BINARY [INVOKE]   with CASE one of: window, paint, second_instance, tray_quit, no_display,
       damaged_usage (which also needs INVOKE, the developer harness quorvel-invoke)
Every case runs the program with its data, cache and runtime folders in a fresh temporary folder.
"""
import faulthandler
import os
import re
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

from gi.repository import Gio, GLib

MENU_PATH = "/org/ayatana/NotificationItem/quorvel/Menu"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def test_age():
    """Seconds since ctest started this test: the age of the oldest ancestor below ctest (the private
    desktop may have taken minutes to start before this script ran). 0 outside ctest."""
    def stat(pid):
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
        fields = text[text.rindex(")") + 2:].split()
        return text[text.index("(") + 1:text.rindex(")")], int(fields[1]), int(fields[19])  # comm, ppid, start
    try:
        _, ppid, started = stat(os.getpid())
        while ppid > 1:
            comm, parent, parent_started = stat(ppid)
            if comm == "ctest":
                with open("/proc/uptime") as f:
                    return max(0.0, float(f.read().split()[0]) - started / os.sysconf("SC_CLK_TCK"))
            ppid, started = parent, parent_started
    except (OSError, ValueError):
        pass
    return 0.0


def report_stacks_before_timeout():
    """ctest ends a test at its TIMEOUT without a word of where it was. With QUORVEL_E2E_TIMEOUT set
    to that figure (tests/e2e/CMakeLists.txt sets it), every thread's stack is printed to stderr 30 s
    before, so a run that timed out shows whether it waited on a bounded wait or on something that
    never answers."""
    seconds = os.environ.get("QUORVEL_E2E_TIMEOUT", "")
    if seconds.isdigit():
        faulthandler.dump_traceback_later(max(1, int(seconds) - 30 - test_age()), exit=False)


report_stacks_before_timeout()


# Bounds are generous: on a loaded machine the program can take many seconds to start or answer, and
# a wait ends as soon as its condition holds.
def wait_for(what, probe, timeout=60.0, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}")


def private_env(root):
    env = dict(os.environ)
    for name in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["NO_AT_BRIDGE"] = "1"  # no accessibility bus: one D-Bus connection per process
    return env


def sound_server(root, env):
    """A private PulseAudio server with a null output ("speakers") and input ("mic"), as a desktop's
    sound server stands beside the program; PULSE_SERVER in `env` points whoever gets `env` at it.
    Returns the server's process, for the caller to end."""
    socket = os.path.join(root, "pulse-native")
    home = os.path.join(root, "pulse-home")
    os.makedirs(home, mode=0o700)
    proc = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "--use-pid-file=false",
         "--log-target=stderr", "--log-level=error",
         "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
         "-L", "module-null-sink sink_name=speakers", "-L", "module-null-source source_name=mic"],
        env=dict(env, HOME=home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env["PULSE_SERVER"] = "unix:" + socket
    try:
        wait_for("the private sound server", lambda: subprocess.run(["pactl", "info"], env=env,
                                                                    capture_output=True).returncode == 0,
                 timeout=START_BOUND_S, interval=0.05)
    except Failure:
        proc.kill()
        proc.wait()
        raise
    return proc


class App:
    def __init__(self, binary, env, argv=None, stderr=None):
        """`stderr`: a file the program writes its standard error to (a pipe by default)."""
        self.binary, self.env = binary, env
        self.process = subprocess.Popen(argv or [binary], env=env, stdout=subprocess.PIPE,
                                        stderr=stderr or subprocess.PIPE, text=True)

    def alive(self):
        return self.process.poll() is None

    def finish(self, timeout):
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise Failure(f"the program did not end within {timeout} s; stderr:\n{err}")
        return self.process.returncode, out, err

    def stop(self):
        if self.alive():
            self.process.kill()
            self.process.communicate()


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout


def desktop_process(name):
    """The live process NAME (Xvfb, openbox) of this desktop: the one started by an ancestor of this
    process (scripts/with-desktop.sh), or None. Not the one whose DISPLAY is ours: a desktop in another
    network and mount namespace (looks_e2e.py) has its own server on the same display number."""
    ancestors, pid = set(), os.getpid()
    while pid > 1:
        ancestors.add(pid)
        with open(f"/proc/{pid}/stat") as stat:
            pid = int(stat.read().rsplit(")", 1)[1].split()[1])
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                command, rest = stat.read().split("(", 1)[1].rsplit(")", 1)
            state, parent = rest.split()[:2]
            if command == name and state != "Z" and int(parent) in ancestors:
                return int(entry)
        except (OSError, ValueError, IndexError):  # gone meanwhile, or not a process
            continue
    return None


def notch_window(pid):
    """The id of the program's notch window, or None: the largest of its windows titled "Quorvel"
    (the tray's fallback icon carries the same title)."""
    ids = x("xdotool", "search", "--pid", str(pid), "--name", "^Quorvel$").split()
    if not ids:
        return None
    return max(ids, key=lambda w: window_info(w)["width"] * window_info(w)["height"])


def window_info(window):
    text = x("xwininfo", "-id", window)
    def field(name):
        m = re.search(rf"{re.escape(name)}:\s+(\S+)", text)
        return m.group(1) if m else None
    return {
        "x": int(field("Absolute upper-left X") or -1),
        "y": int(field("Absolute upper-left Y") or -1),
        "width": int(field("Width") or -1),
        "height": int(field("Height") or -1),
        "mapped": field("Map State") == "IsViewable",
        "override_redirect": field("Override Redirect State") == "yes",
    }


# How long the program may take to show its window: a bound, never a pace (beside other test runs
# at a load average of 100 on 8 cores a start took over a minute).
START_BOUND_S = 180.0


def wait_until_shown(app):
    def shown():
        window = notch_window(app.process.pid)
        return window if window and window_info(window)["mapped"] else None
    return wait_for("the notch window to be shown", shown, timeout=START_BOUND_S)


class Tray:
    """Drives the program's tray menu through its D-Bus menu on the session bus."""

    def __init__(self, pid):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.pid = pid
        self.owner = wait_for("the tray menu on the session bus", self._find_owner)

    def _call(self, dest, path, iface, method, args, reply):
        return self.bus.call_sync(dest, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 25000, None)

    def _find_owner(self):
        names = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                           None, "(as)").unpack()[0]
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                pid = self._call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)").unpack()[0]
                if pid == self.pid:
                    self._layout(name)
                    return name
            except GLib.Error:
                continue
        return None

    def _layout(self, owner):
        return self._call(owner, MENU_PATH, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]

    def labels(self):
        return [props.get("label") for _, props, _ in self._layout(self.owner)[2]]

    def click(self, label, ends_program=False):
        for item_id, props, _ in self._layout(self.owner)[2]:
            if props.get("label") == label:
                try:
                    self._call(self.owner, MENU_PATH, "com.canonical.dbusmenu", "Event",
                               GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)), None)
                except GLib.Error as error:
                    # A program that quits may be gone before its reply to the click is sent.
                    if not (ends_program and "NoReply" in error.message):
                        raise
                return
        raise Failure(f"no tray item {label!r}")


def case_window(binary, env):
    app = App(binary, env)
    try:
        window = wait_until_shown(app)
        info = window_info(window)
        check((info["width"], info["height"]) == (860, 680), f"window size {info}")
        check(info["y"] == 0, f"window not on the top edge: {info}")
        check(info["x"] == (1920 - 860) // 2, f"window not centred: {info}")
        state = x("xprop", "-id", window, "_NET_WM_STATE")
        kind = x("xprop", "-id", window, "_NET_WM_WINDOW_TYPE")
        check("_NET_WM_WINDOW_TYPE_DOCK" in kind, f"not a dock, which window managers keep above: {kind}")
        # Not the "above" state, which costs new windows the keyboard on metacity.
        check("_NET_WM_STATE_ABOVE" not in state, f"kept above by its state: {state}")
        check("_NET_WM_STATE_SKIP_TASKBAR" in state, f"not skipping the taskbar: {state}")
        motif = x("xprop", "-id", window, "_MOTIF_WM_HINTS")
        undecorated = info["override_redirect"] or re.search(r"=\s*0x2,\s*\S+,\s*0x0", motif)
        check(undecorated, f"window has decorations: {motif}")
        tray = Tray(app.process.pid)
        check(tray.labels() == ["Show / hide notch", "Settings", "Quit Quorvel"], "tray menu items")
        check(app.alive(), "the program ended")
        # A write past a file-size limit fails that write; the signal it raises must not end the program.
        os.kill(app.process.pid, signal.SIGXFSZ)
        try:
            tray.labels()  # a round trip through the program's main loop, after the signal
        except GLib.Error as error:
            raise Failure(f"no answer after SIGXFSZ: {error.message}")
        check(app.alive(), f"the program ended on SIGXFSZ (status {app.process.poll()})")
    finally:
        app.stop()


def pixel_luma(png, px, py):
    """Luma 0..255 of one screen pixel of a screenshot."""
    out = x("convert", png, "-crop", f"1x1+{px}+{py}", "-colorspace", "Gray", "-format", "%[fx:int(255*p)]", "info:")
    return int(out.strip() or -1)


def case_paint(binary, env):
    """The interface paints a dark pill at the top centre and the rest of the window stays see-through.
    A compositor and a mid-grey desktop make the window's transparency visible in a screenshot."""
    subprocess.run(["xsetroot", "-solid", "#808080"], check=True)
    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = App(binary, env)
    try:
        wait_until_shown(app)
        shot = os.path.join(env["APPDATA"], "shot.png")
        centre = 1920 // 2

        def painted():
            x("import", "-window", "root", shot)
            pill = pixel_luma(shot, centre, 8)            # inside the pill, above the clock text
            beside = pixel_luma(shot, centre - 300, 8)    # on the top edge, left of the pill
            below = pixel_luma(shot, centre, 400)         # inside the window, below the pill
            return (pill, beside, below) if pill < 40 and 100 < beside < 160 and 100 < below < 160 else None

        try:
            wait_for("a dark pill at the top centre of a see-through window", painted, interval=0.5)
        except Failure:
            raise Failure("no dark pill at the top centre: lumas (pill, beside, below) = "
                          f"{pixel_luma(shot, centre, 8), pixel_luma(shot, centre - 300, 8), pixel_luma(shot, centre, 400)}")
    finally:
        app.stop()
        compositor.kill()
        compositor.wait()


def case_second_instance(binary, env):
    app = App(binary, env)
    try:
        window = wait_until_shown(app)

        def second_launch(launch_env):
            second = subprocess.run([binary], env=launch_env, capture_output=True, text=True, timeout=60)
            check(second.returncode == 0, f"second launch ended with {second.returncode}: {second.stderr}")

        # A launch that got as far as its window or tray fails without a display and a session bus
        # (status 101): one that succeeds there handed over and left before building either.
        bare = {name: value for name, value in env.items()
                if name not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        second_launch(bare)
        check(app.alive(), "the first instance ended after a second launch")
        check(window_info(window)["mapped"], "the notch is not shown after a second launch")

        # Hidden from the tray, a second launch brings the notch back.
        Tray(app.process.pid).click("Show / hide notch")
        wait_for("the notch to hide", lambda: not window_info(window)["mapped"])
        second_launch(env)
        wait_for("the notch to come back", lambda: window_info(window)["mapped"])
        check(app.alive(), "the first instance ended")
    finally:
        app.stop()


def case_tray_quit(binary, env):
    app = App(binary, env)
    try:
        wait_until_shown(app)
        Tray(app.process.pid).click("Quit Quorvel", ends_program=True)
        code, _, err = app.finish(timeout=60)
        check(code == 0, f"quit ended with status {code}: {err}")
    finally:
        app.stop()


def case_no_display(binary, env):
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    app = App(binary, env)
    code, _, err = app.finish(timeout=60)
    check(code == 101, f"status {code}, stderr: {err}")
    check("failed to start Quorvel" in err, f"stderr: {err}")


def used_usage_database(invoke, env):
    """A usage.db as the program leaves it after some weeks: its settings and a few pages of sessions."""
    made = subprocess.run([invoke, "usage_configure",
                           '{"enabled":true,"paused":false,"idleMinutes":15,"retentionDays":90}'],
                          env=env, capture_output=True, text=True, timeout=120)
    check(made.returncode == 0, f"the harness could not make a usage database: {made.stderr}")
    path = os.path.join(env["APPDATA"], "Quorvel", "usage.db")
    db = sqlite3.connect(path)
    now = int(time.time())
    with db:
        db.execute("INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, ?, ?)", (now, now))
        db.executemany("INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) "
                       "VALUES ('code', ?, ?, 30, '2024-01-01')", [(now - 60 * i, now - 60 * i + 30) for i in range(800)])
    db.close()
    return path


def case_damaged_usage(binary, env, invoke):
    """A damaged usage.db never stops the program or the harness: screen time is not tracked, its
    answers say why, and the file is left byte for byte as it was."""
    damages = {
        "truncated to half": ("database disk image is malformed",
                              lambda data: data[:len(data) // 2]),
        "text in its place": ("file is not a database", lambda data: b"These are not the sessions you kept.\n"),
    }
    for name, (reason, damage) in damages.items():
        root = tempfile.mkdtemp(prefix="usage-", dir=env["APPDATA"])
        case_env = private_env(root)
        path = used_usage_database(invoke, case_env)
        with open(path, "rb") as file:
            damaged = damage(file.read())
        with open(path, "wb") as file:
            file.write(damaged)

        def harness(command, args="{}"):
            return subprocess.run([invoke, command, args], env=case_env, capture_output=True, text=True, timeout=120)

        def check_answers(when):
            answers = {
                ("usage_report", '{"range":"week"}'): (1, f"Screen time could not be read ({reason})."),
                ("usage_export", '{"kind":"csv"}'): (1, f"Screen time could not be read ({reason})."),
                ("usage_configure", '{"enabled":false,"paused":false,"idleMinutes":15,"retentionDays":90}'):
                    (1, f"The usage settings could not be saved ({reason})."),
                ("usage_clear", "{}"): (1, f"The usage history could not be cleared ({reason})."),
                ("usage_today", "{}"): (0, "0"),
                ("usage_app", '{"appId":"code"}'): (0, "null"),
                ("system_notices", "{}"): (0, "[]"),
            }
            for (command, args), (status, said) in answers.items():
                answer = harness(command, args)
                shown = (answer.stdout if status == 0 else answer.stderr).strip().splitlines()
                check(answer.returncode == status and shown and shown[-1] == said,
                      f"{name}, {when}: {command} ended with {answer.returncode}, "
                      f"stdout {answer.stdout!r}, stderr {answer.stderr[-400:]!r}")

        check_answers("the harness alone")
        app = App(binary, case_env)
        try:
            wait_until_shown(app)
            tray = Tray(app.process.pid)
            check(tray.labels() == ["Show / hide notch", "Settings", "Quit Quorvel"], f"{name}: tray menu items")
            check_answers("beside the program")  # meanwhile its tracker and its retries take their turns
            check(app.alive(), f"{name}: the program ended (status {app.process.poll()})")
            tray.labels()  # still answering
        finally:
            app.stop()
        with open(path, "rb") as file:
            check(file.read() == damaged, f"{name}: usage.db was changed")
        beside = [entry for entry in os.listdir(os.path.dirname(path)) if entry.startswith("usage.db-")]
        check(not beside, f"{name}: files beside usage.db: {beside}")


CASES = {
    "window": case_window,
    "paint": case_paint,
    "second_instance": case_second_instance,
    "tray_quit": case_tray_quit,
    "no_display": case_no_display,
    "damaged_usage": case_damaged_usage,
}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="quorvel-e2e-") as root:
        try:
            CASES[sys.argv[1]](sys.argv[2], private_env(root), *sys.argv[3:])
        except Failure as failure:
            print(f"FAIL {sys.argv[1]}: {failure}", file=sys.stderr)
            return 1
    print(f"ok {sys.argv[1]}")
    return 0


class LockedFolder:
    """`folder` refusing new files, root included (read-only, and immutable where the file system
    allows it). `works` says whether it does: some file systems let root write anyway."""

    def __init__(self, folder):
        self.folder = folder
        os.chmod(folder, stat.S_IRUSR | stat.S_IXUSR)
        if os.geteuid() == 0:
            subprocess.run(["chattr", "+i", folder], capture_output=True)
        try:
            with open(os.path.join(folder, "probe"), "w"):
                pass
        except OSError:
            self.works = True
            return
        os.remove(os.path.join(folder, "probe"))
        self.works = False
        self.release()

    def release(self):
        subprocess.run(["chattr", "-i", self.folder], capture_output=True)
        os.chmod(self.folder, stat.S_IRWXU)


if __name__ == "__main__":
    sys.exit(main())

