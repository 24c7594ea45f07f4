"""Hostile web replies, by hand (not a test): time and peak memory of each web command against a
loopback server whose reply never ends.

usage: python3 bench/hostile/replies.py [BUILD-DIR ...]
       (BUILD-DIR defaults to build/default; give two, such as a build of the base commit and
       this one, to compare them side by side in one run; each needs src/tools/quorvel-invoke)

One server (HTTPS with the test CA, as the update check and Cursor's services require it) sends
the status line and headers, then white space without end and without a length, as fast as the
client reads. Every QUORVEL_<SERVICE>_URL points at it. Each command runs in a fresh
`quorvel-invoke` with a private HOME and data folder; the figures are its wall time and its peak
resident memory (wait4's ru_maxrss), and what it answered.
"""
import json
import os
import resource
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TLS = os.path.join(ROOT, "tests", "fixtures", "tls")
LIMIT_S = 60


def endless_server():
    """Answers every request with 200 and a body that never ends; one thread per connection."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(TLS, "server.pem"), os.path.join(TLS, "server.key"))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    chunk = b" " * 65536

    def serve(raw):
        try:
            conn = context.wrap_socket(raw, server_side=True)
            request = b""
            while b"\r\n\r\n" not in request:
                data = conn.recv(4096)
                if not data:
                    return
                request += data
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{")
            while True:
                conn.sendall(chunk)
        except (OSError, ssl.SSLError):
            pass
        finally:
            raw.close()

    def accept():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(raw,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def cursor_signed_in(home):
    """Cursor's state database with an access token, so token_usage asks Cursor's services."""
    folder = os.path.join(home, ".config", "Cursor", "User", "globalStorage")
    os.makedirs(folder)
    db = sqlite3.connect(os.path.join(folder, "state.vscdb"))
    db.execute("CREATE TABLE ItemTable (key TEXT UNIQUE, value BLOB)")
    # header.{"sub":"user_1"}.signature
    db.execute("INSERT INTO ItemTable VALUES ('cursorAuth/accessToken', 'e30.eyJzdWIiOiJ1c2VyXzEifQ.sig')")
    db.commit()
    db.close()


COMMANDS = [
    ("fetch_weather", {"lat": 52.52, "lon": 13.405, "city": "Berlin"}),
    ("exchange_rates", {}),
    ("check_update", {}),
    ("track_lyrics", {"title": "Song", "artist": "Artist", "album": "Album"}),
    ("token_usage", {}),
]


def run(invoke, name, args, port):
    work = tempfile.mkdtemp(prefix="quorvel-replies-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    cursor_signed_in(home)
    env = dict(os.environ)
    for var in ("APPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=work,
               QUORVEL_CA_BUNDLE=os.path.join(TLS, "ca.pem"), DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent")
    for var in ("RATES", "UPDATE", "LYRICS", "FORECAST", "AIR_QUALITY", "GEOCODE", "IPGEO1", "IPGEO2",
                "CURSOR_API", "CURSOR_WEB"):
        env[f"QUORVEL_{var}_URL"] = f"https://127.0.0.1:{port}"
    started = time.monotonic()
    child = subprocess.Popen([invoke, name, json.dumps(args)], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    timer = threading.Timer(LIMIT_S, child.kill)
    timer.start()
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    elapsed = time.monotonic() - started
    answer = out.strip() if os.waitstatus_to_exitcode(status) == 0 else f"(no answer in {LIMIT_S} s)"
    return elapsed, usage.ru_maxrss / 1024, answer


def summary(answer):
    return answer if len(answer) <= 70 else answer[:67] + "..."


def main():
    builds = sys.argv[1:] or [os.path.join(ROOT, "build", "default")]
    invokes = []
    for build in builds:
        invoke = os.path.join(build, "src", "tools", "quorvel-invoke")
        if not os.access(invoke, os.X_OK):
            sys.exit(f"no {invoke}: build the quorvel-invoke target first")
        invokes.append(invoke)
    port = endless_server()
    print(f"endless HTTPS server on 127.0.0.1:{port}")
    print(f"{'command':16} {'build':28} {'time s':>8} {'peak MB':>8}  answer")
    for name, args in COMMANDS:
        for build, invoke in zip(builds, invokes):
            elapsed, peak_mb, answer = run(invoke, name, args, port)
            label = build if len(build) <= 28 else "..." + build[-25:]
            print(f"{name:16} {label:28} {elapsed:8.2f} {peak_mb:8.1f}  {summary(answer)}", flush=True)


if __name__ == "__main__":
    main()
