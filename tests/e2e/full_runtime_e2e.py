"""The real quorvel binary with a runtime folder that has no room left (run under
scripts/with-desktop.sh).

usage: full_runtime_e2e.py BINARY
The runtime folder is a full tmpfs in a mount namespace of the program's own, which needs root
(CAP_SYS_ADMIN); without it the test is skipped (exit status 77). The program must start and
offer its tray: with the icon it wrote at an earlier start when that is still there, else with
a themed icon.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib

from app_e2e import App, Failure, Tray, check, private_env, wait_for, wait_until_shown

SKIP = 77
ITEM_PATH = "/org/ayatana/NotificationItem/quorvel"
FALLBACK_ICON = "application-x-executable"

# Mounts a full tmpfs on the runtime folder, with the given icon in it (if any), then becomes the program.
LAUNCH = r'''
set -e
mount -t tmpfs -o size=64k,mode=0700 tmpfs "$1"
mkdir -m 0700 "$1/quorvel"
if [ -n "$2" ]; then cp "$2" "$1/quorvel/quorvel-tray.png"; fi
cat /dev/zero > "$1/.fill" 2>/dev/null || true
exec "$3"
'''


def tray_icon(pid):
    """The tray item's icon name and theme path, as the panel reads them."""
    tray = Tray(pid)

    def read(name):
        reply = tray.bus.call_sync(tray.owner, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                                   GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
                                   GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 25000, None)
        return reply.unpack()[0]

    check(tray.labels() == ["Show / hide notch", "Settings", "Quit Quorvel"], "tray menu items")
    return read("IconName"), read("IconThemePath")


def run_in_full_runtime(binary, env, icon):
    runtime = env["XDG_RUNTIME_DIR"]
    app = App(binary, env, argv=["unshare", "--mount", "--propagation", "private", "sh", "-c", LAUNCH, "sh",
                                 runtime, icon or "", binary])
    try:
        wait_until_shown(app)
        check(app.alive(), "the program ended")
        return tray_icon(app.process.pid)
    except Failure as failure:
        app.process.kill()
        _, err = app.process.communicate()
        raise Failure(f"{failure} (status {app.process.returncode}); stderr:\n{err}")
    finally:
        app.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        print("skip: no private mount namespace (needs root)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="quorvel-e2e-") as root:
        try:
            env = private_env(root)
            # A first start with room: the icon the program writes for its tray.
            app = App(binary, env)
            try:
                wait_until_shown(app)
                written = os.path.join(env["XDG_RUNTIME_DIR"], "quorvel", "quorvel-tray.png")
                wait_for("the tray icon's file", lambda: os.path.exists(written))
                icon = os.path.join(root, "icon.png")
                shutil.copyfile(written, icon)
            finally:
                app.stop()

            name, _ = run_in_full_runtime(binary, env, None)
            check(name == FALLBACK_ICON, f"no room and no icon: icon {name!r}")
            name, path = run_in_full_runtime(binary, env, icon)
            check(name == "quorvel-tray" and path == os.path.join(env["XDG_RUNTIME_DIR"], "quorvel"),
                  f"no room, icon already there: icon {name!r} from {path!r}")
        except Failure as failure:
            print(f"FAIL full_runtime: {failure}", file=sys.stderr)
            return 1
    print("ok full_runtime")
    return 0


if __name__ == "__main__":
    sys.exit(main())
