"""The Devices page of the real program while BlueZ freezes and runs again (run under
scripts/with-desktop.sh).

usage: devices_e2e.py BINARY

A private bus with python-dbusmock's BlueZ (one adapter, a paired and connected keyboard) stands in
for the system bus. The page, reached by the pointer through the accessibility tree, lists the
keyboard; BlueZ is stopped (SIGSTOP) and the page, opened again, no longer lists it; BlueZ runs
again (SIGCONT), and once BlueZ has answered a question of the test's own, the page opened again
lists the keyboard at its first read (the page asks when it opens; it does not poll).
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e import Failure, check, wait_for  # noqa: E402
from shell_walk import Walk, children, name, text_of  # noqa: E402

# The first read after BlueZ answers again is live; what is allowed on top is a loaded two-core
# machine's page turn, the host's answer and the repaint.
LIVE_WITHIN_S = 15.0
KEYBOARD = "Keyboard"


def mock(address, method, *args):
    return subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.bluez", "--object-path", "/",
                           "--method", "org.bluez.Mock." + method, *args], capture_output=True, timeout=30).returncode


def bluez_answers(address):
    """BlueZ's own answer to a question asked now (it serves its questions in order)."""
    return subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.bluez", "--object-path", "/",
                           "--method", "org.freedesktop.DBus.ObjectManager.GetManagedObjects"],
                          capture_output=True, timeout=60).returncode == 0


def page_text(page, depth=12):
    """Every name and text of the page's document, as a screen reader reads them."""
    found = []
    level = [page.document()]
    for _ in range(depth):
        nxt = []
        for node in level:
            if node is None:
                continue
            found.append(name(node))
            found.append(text_of(node, 200))
            nxt.extend(children(node))
        level = nxt
    return "\n".join(found)


def lists_keyboard(page):
    return KEYBOARD in page_text(page)


def reopen(walk):
    """Another tool, then Devices again: the page is built anew and asks once."""
    walk.go_tool("Classic", "Home")
    walk.go_tool("Classic", "Devices")


def run(binary, root):
    socket = os.path.join(root, "system_bus")
    address = "unix:path=" + socket
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address])
    bluez = None
    walk = None
    try:
        wait_for("the private system bus", lambda: os.path.exists(socket))
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        bluez = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the BlueZ mock", lambda: mock(address, "AddAdapter", "hci0", "laptop") == 0)
        check(mock(address, "AddDevice", "hci0", "11:22:33:44:55:77", KEYBOARD) == 0, "AddDevice")
        check(mock(address, "PairDevice", "hci0", "11:22:33:44:55:77", "9536") == 0, "PairDevice")
        check(mock(address, "ConnectDevice", "hci0", "11:22:33:44:55:77") == 0, "ConnectDevice")

        walk = Walk(binary, "", os.path.join(root, "shots"), root)
        walk.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        walk.start()
        walk.go_tool("Classic", "Devices")
        page = walk.page
        wait_for("the Devices page to list the keyboard", lambda: lists_keyboard(page), timeout=60)

        os.kill(bluez.pid, signal.SIGSTOP)
        reopen(walk)
        page = walk.page
        wait_for("the page opened again to answer while BlueZ is stopped",
                 lambda: any(t in page_text(page) for t in ("Bluetooth is off", "No paired devices")),
                 timeout=60, interval=0.2)
        check(not lists_keyboard(page), "the page lists the keyboard while BlueZ is stopped")
        reopen(walk)  # a second question of a stopped BlueZ, as a user who looks again
        page = walk.page
        wait_for("the page opened again to answer", lambda: "Bluetooth" in page_text(page), timeout=60)

        os.kill(bluez.pid, signal.SIGCONT)
        check(bluez_answers(address), "BlueZ does not answer after SIGCONT")
        started = time.monotonic()
        reopen(walk)
        page = walk.page
        wait_for("the page opened again to list the keyboard", lambda: lists_keyboard(page),
                 timeout=LIVE_WITHIN_S, interval=0.1)
        took = time.monotonic() - started
        print(f"the keyboard was listed {took:.2f} s after BlueZ answered, at the page's first read")
        check(walk.app.alive(), "the program ended")
    finally:
        if walk:
            walk.stop()
        for process in (bluez, bus):
            if process and process.poll() is None:
                os.kill(process.pid, signal.SIGCONT)
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="quorvel-devices-") as root:
        try:
            run(sys.argv[1], root)
        except Failure as failure:
            print(f"FAIL devices: {failure}", file=sys.stderr)
            return 1
    print("ok devices")
    return 0


if __name__ == "__main__":
    sys.exit(main())
