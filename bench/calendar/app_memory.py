#!/usr/bin/python3
"""The program's memory with a hostile feed subscribed, against the same program without it.

Runs `quorvel-invoke --threads SECONDS calendar_list` (the setup step's background threads, the
calendar refresher among them, then one list) in a private data folder, once with no subscription
and once subscribed to a feed of EVENTS every-minute events served over loopback HTTPS, and
samples the process's resident memory. The refresher's first pass downloads, expands and stores
the feed; the list then reads it.

    python3 bench/calendar/app_memory.py INVOKE [INVOKE ...] [--events 20000] [--seconds 60]
"""
import argparse
import http.server
import json
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import threading
import time

REPO = pathlib.Path(__file__).resolve().parents[2]
TLS = REPO / "tests" / "fixtures" / "tls"


def make_feed(events):
    out = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"]
    for i in range(events):
        out.append(f"BEGIN:VEVENT\r\nUID:m{i}\r\nSUMMARY:m{i}\r\nDTSTART:20231201T000000Z\r\nDURATION:PT30M\r\n"
                   "RRULE:FREQ=MINUTELY\r\nEND:VEVENT\r\n")
    out.append("END:VCALENDAR\r\n")
    return "".join(out).encode()


def serve(body):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/calendar")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(TLS / "server.pem", TLS / "server.key")
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def rss_mb(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def run(invoke, url, seconds):
    home = pathlib.Path(tempfile.mkdtemp(prefix="quorvel-memory-"))
    try:
        data = home / "appdata" / "Quorvel"
        data.mkdir(parents=True)
        sources = []
        if url:
            sources = [{"id": "cal-1", "name": "Minutely", "url": url, "color": "blue", "enabled": True,
                        "lastSync": None, "error": None, "count": 0}]
        (data / "calendars.json").write_text(json.dumps(sources))
        env = dict(os.environ, APPDATA=str(home / "appdata"), HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   QUORVEL_CA_BUNDLE=str(TLS / "ca.pem"))
        env.pop("DISPLAY", None)
        started = time.monotonic()
        proc = subprocess.Popen([invoke, "--threads", str(seconds), "calendar_list"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        samples, updated_at = [], None
        stderr_lines = []

        def read_stderr():
            nonlocal updated_at
            for line in proc.stderr:
                stderr_lines.append(line)
                if b"calendar-updated" in line and updated_at is None:
                    updated_at = time.monotonic() - started

        out_parts = []
        readers = [threading.Thread(target=read_stderr, daemon=True),
                   threading.Thread(target=lambda: out_parts.append(proc.stdout.read()), daemon=True)]
        for reader in readers:
            reader.start()
        while proc.poll() is None:
            value = rss_mb(proc.pid)
            if value is not None:
                samples.append(value)
            time.sleep(0.2)
        for reader in readers:
            reader.join(timeout=5)
        out = b"".join(out_parts)
        try:
            entries = len(json.loads(out)) if out.strip() else 0
        except ValueError:
            entries = -1
        return {"peak": max(samples, default=0), "last": samples[-1] if samples else 0, "updated": updated_at,
                "entries": entries, "wall": time.monotonic() - started}
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("invoke", nargs="+")
    parser.add_argument("--events", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    body = make_feed(args.events)
    server = serve(body)
    url = f"https://127.0.0.1:{server.server_address[1]}/feed.ics"
    print(f"feed: {args.events} every-minute events, {len(body) / 1e6:.2f} MB; threads run {args.seconds:.0f} s")
    for invoke in args.invoke:
        base = run(invoke, None, args.seconds)
        sub = run(invoke, url, args.seconds)
        updated = f"{sub['updated']:.1f} s" if sub["updated"] is not None else "never"
        print(f"{invoke}\n  without the feed: peak {base['peak']:.0f} MB, last {base['last']:.0f} MB\n"
              f"  with the feed:    peak {sub['peak']:.0f} MB, last {sub['last']:.0f} MB; refreshed after {updated}; "
              f"list of {sub['entries']} entries; done after {sub['wall']:.0f} s\n"
              f"  above normal:     peak +{sub['peak'] - base['peak']:.0f} MB, last +{sub['last'] - base['last']:.0f} MB")
    server.shutdown()


if __name__ == "__main__":
    main()
