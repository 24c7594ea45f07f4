"""The fault bench, by hand (not a test): builds a hostile desktop, then runs fault_bench in it.

usage: python3 bench/fault/run_fault_bench.py [BUILD-DIR] [SECONDS] [--silent-system-bus]
       (BUILD-DIR defaults to build/default, SECONDS to 20; build the fault_bench target first;
       under scripts/with-desktop.sh the X adapters have a display too)

The desktop, all private to the run:
  - a PulseAudio daemon with a null sink and a null source, a recording stream on the source,
    then frozen with SIGSTOP (alive, accepting, answering nothing);
  - a session bus with two MPRIS players, both "Playing": one answers, the other is frozen;
  - a system bus with BlueZ (python-dbusmock's stand-in, one adapter and a paired device), frozen;
    with --silent-system-bus, a system bus socket that accepts and never answers instead;
  - a loopback server that accepts every connection and never answers, named by every web
    service's QUORVEL_<SERVICE>_URL, so eight requests stay pending at all times;
  - a `spotify_cli` on PATH that hangs;
  - a FIFO where the image commands expect an image.
fault_bench then reports the longest main-thread stall, the latency of now_playing and
system_stats, the media watcher's turn time and what became of the hostile calls.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLAYER = os.path.join(ROOT, "tests", "fixtures", "media", "fake_player.py")


def wait_for(ready, limit=15.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if ready():
            return True
        time.sleep(0.05)
    return False


def silent_server():
    """Accepts every connection and keeps it open without reading or answering."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    held = []

    def serve():
        while True:
            conn, _ = listener.accept()
            held.append(conn)

    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def silent_unix_socket(path):
    """Takes connections into its backlog and never answers them: a bus daemon that froze."""
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(64)
    return listener


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    silent_system_bus = "--silent-system-bus" in sys.argv[1:]
    build = args[0] if len(args) > 0 else os.path.join(ROOT, "build", "default")
    seconds = args[1] if len(args) > 1 else "20"
    bench = os.path.join(build, "bench", "fault", "fault_bench")
    if not os.access(bench, os.X_OK):
        sys.exit(f"no {bench}: build the fault_bench target first")

    work = tempfile.mkdtemp(prefix="quorvel-fault-")
    env = dict(os.environ)
    env.pop("APPDATA", None)
    for sub in ("home", "data", "run", "bin", "pulse"):
        os.makedirs(os.path.join(work, sub), mode=0o700)
    env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"))
    children = []

    def spawn(argv, **kw):
        p = subprocess.Popen(argv, env=env, **kw)
        children.append(p)
        return p

    try:
        # Sound server, with a stream recording from the microphone.
        pulse_socket = os.path.join(work, "pulse", "native")
        env["PULSE_SERVER"] = "unix:" + pulse_socket
        pulse = spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
                       "--log-level=error", "-L", f"module-native-protocol-unix socket={pulse_socket} auth-anonymous=1",
                       "-L", "module-null-sink sink_name=speakers", "-L", "module-null-source source_name=mic"],
                      stderr=subprocess.DEVNULL)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0):
            sys.exit("pulseaudio did not start")
        spawn(["parec", "-d", "mic", "--raw", "/dev/null"], stderr=subprocess.DEVNULL)

        # Session bus and players.
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        players = {}
        for name in ("vlc", "frozen"):
            p = spawn(["/usr/bin/python3", PLAYER, address, name, "Playing"], stdout=subprocess.PIPE, text=True)
            if p.stdout.readline().strip() != "ready":
                sys.exit(f"player {name} did not start")
            players[name] = p

        # The system bus with BlueZ, frozen below; or a system bus that never answers.
        bluez = None
        if silent_system_bus:
            system_socket = os.path.join(work, "run", "system_bus")
            silent_system = silent_unix_socket(system_socket)
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + system_socket
        else:
            system_bus = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                               text=True)
            env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus.stdout.readline().strip()
            bluez = spawn(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "bluez5"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def mock(method, *margs):
                return subprocess.run(["gdbus", "call", "--system", "--dest", "org.bluez", "--object-path", "/",
                                       "--method", "org.bluez.Mock." + method, *margs], env=env,
                                      capture_output=True).returncode == 0

            if not wait_for(lambda: mock("AddAdapter", "hci0", "laptop")):
                sys.exit("the BlueZ stand-in did not start")
            mock("AddDevice", "hci0", "11:22:33:44:55:66", "Headphones")
            mock("PairDevice", "hci0", "11:22:33:44:55:66", "2360344")

        # The web services.
        port = silent_server()
        for var in ("RATES", "UPDATE", "LYRICS", "MODEL_HUB", "FORECAST", "AIR_QUALITY", "GEOCODE", "IPGEO1",
                    "IPGEO2", "CURSOR_API", "CURSOR_WEB"):
            env[f"QUORVEL_{var}_URL"] = f"https://127.0.0.1:{port}"

        # The music tool that hangs; each run leaves its pid so that it can be ended afterwards.
        pids = os.path.join(work, "cli.pids")
        cli = os.path.join(work, "bin", "spotify_cli")
        with open(cli, "w") as f:
            f.write(f"#!/bin/sh\necho $$ >> '{pids}'\nexec sleep 3600\n")
        os.chmod(cli, 0o755)
        env["PATH"] = os.path.join(work, "bin") + os.pathsep + env.get("PATH", "")

        fifo = os.path.join(work, "photo.png")
        os.mkfifo(fifo)

        # Freeze the sound server and one player, then measure.
        os.kill(players["frozen"].pid, signal.SIGSTOP)
        os.kill(pulse.pid, signal.SIGSTOP)
        if bluez:
            os.kill(bluez.pid, signal.SIGSTOP)
        system = "a system bus that never answers" if silent_system_bus else f"BlueZ {bluez.pid}"
        print(f"desktop ready in {work}; frozen: pulseaudio {pulse.pid}, player 'frozen' {players['frozen'].pid}, "
              f"{system}", flush=True)
        result = subprocess.run([bench, seconds, fifo], env=env, timeout=float(seconds) + 120)
        status = result.returncode
    finally:
        for p in children:
            try:
                os.kill(p.pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        for p in reversed(children):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        try:
            with open(os.path.join(work, "cli.pids")) as f:
                for line in f:
                    try:
                        os.kill(int(line), signal.SIGKILL)
                    except (ProcessLookupError, ValueError):
                        pass
        except FileNotFoundError:
            pass
        subprocess.run(["rm", "-rf", work])
    sys.exit(status)


if __name__ == "__main__":
    main()
