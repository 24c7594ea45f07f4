"""What the program holds while it delivers a long reply to its page, by hand (not a test).

usage: scripts/with-desktop.sh /usr/bin/python3 bench/convert/delivery_probe.py BINARY [BINARY...] [--side N] [--runs R]

Each run starts a BINARY (build/default/src/main/quorvel) with a fresh data folder and WebKit's
remote inspector, waits for its page, makes the host's peak resident size its present one
(/proc/PID/clear_refs), and has the page call image_png for an N x N PNG of RGB noise (default
8400: the largest image_png admits, a reply of about 283 MB), awaiting the text. It prints the
host's resident size before the call, its peak meanwhile (VmHWM), what it holds once the page has
the text, the reply's length, the time the call took, and the same for the web process. With
several binaries (an older build and this one) the runs alternate between them.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "e2e"))
import page_script  # noqa: E402


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def web_process(root):
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if int(fields[1]) == root and comm.startswith("WebKitWebProces"):
            return int(pid)
    return None


def noise_png(path, side):
    """An RGB PNG of noise, stored (deflate level 0): as long as such an image's PNG gets."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    deflate = zlib.compressobj(0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", side.to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])))
        rows = []
        for y in range(side):
            rows.append(b"\x00" + os.urandom(side * 3))
            if len(rows) == 256 or y == side - 1:
                data = deflate.compress(b"".join(rows))
                rows = []
                if data:
                    out.write(chunk(b"IDAT", data))
        out.write(chunk(b"IDAT", deflate.flush()) + chunk(b"IEND", b""))


def one_run(binary, png):
    with tempfile.TemporaryDirectory(prefix="quorvel-delivery-") as root:
        env = dict(os.environ)
        for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
            env[var] = os.path.join(root, var.lower())
            os.makedirs(env[var], mode=0o700)
        port = page_script.add_inspector(env)
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        page = page_script.PageScript(port, timeout=300)
        try:
            page.connect()
            deadline = time.monotonic() + 60
            while not page.evaluate("!!(window.__QUORVEL__ && window.__QUORVEL__.invoke)"):
                if time.monotonic() > deadline:
                    raise page_script.ScriptError("the page's bridge never came")
                time.sleep(0.2)
            time.sleep(3)  # the page's first reads settle
            web = web_process(app.pid)
            before = status_kb(app.pid, "VmRSS")
            web_before = status_kb(web, "VmRSS") if web else 0
            for pid in (app.pid, web):
                if pid:
                    with open(f"/proc/{pid}/clear_refs", "w") as f:
                        f.write("5")
            started = time.monotonic()
            # The inspector hands back no promise's value here: the answer is left on the window.
            page.evaluate("window.__probe = null; window.__QUORVEL__.invoke('image_png', {path: %r})"
                          ".then(t => { window.__probe = t.length; }, e => { window.__probe = 'refused: ' + e; }); 0"
                          % png)
            trace = []
            while (length := page.evaluate("window.__probe")) is None:
                trace.append((time.monotonic() - started, status_kb(app.pid, "VmRSS") // 1024))
                time.sleep(0.1)
            took = time.monotonic() - started
            if os.environ.get("TRACE"):
                print(" ".join(f"{t:.1f}:{m}" for t, m in trace), flush=True)
            time.sleep(1)
            row = {
                "host before": before / 1024, "host peak": status_kb(app.pid, "VmHWM") / 1024,
                "host after": status_kb(app.pid, "VmRSS") / 1024,
                "web before": web_before / 1024, "web peak": status_kb(web, "VmHWM") / 1024 if web else 0,
                "reply": length, "seconds": took,
            }
        finally:
            page.close()
            app.kill()
            app.wait()
        return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--side", type=int, default=8400)
    parser.add_argument("--runs", type=int, default=1)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="quorvel-delivery-png-") as folder:
        png = os.path.join(folder, "noise.png")
        noise_png(png, args.side)
        print(f"{args.side} x {args.side} RGB noise, PNG of {os.path.getsize(png) / 1e6:.1f} MB")
        print(f"{'binary':50} {'host before':>11} {'host peak':>9} {'host after':>10} {'web before':>10} "
              f"{'web peak':>8} {'reply':>11} {'s':>6}   (MiB)")
        for _ in range(args.runs):
            for binary in args.binaries:
                r = one_run(binary, png)
                print(f"{binary[-50:]:50} {r['host before']:11.0f} {r['host peak']:9.0f} {r['host after']:10.0f} "
                      f"{r['web before']:10.0f} {r['web peak']:8.0f} {str(r['reply']):>11} {r['seconds']:6.1f}",
                      flush=True)


if __name__ == "__main__":
    main()
