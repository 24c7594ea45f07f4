"""Every image command on files that make a codec hold or do more than its header declares, on flat
pictures whose WebP is a few dozen bytes, and on a 20 MP camera photo; by hand, not a test.

usage: python3 bench/convert/worker_limits_probe.py NEW-BUILD [OLD-BUILD]
       scripts/with-desktop.sh /usr/bin/python3 bench/convert/worker_limits_probe.py --notch NEW-BUILD [OLD-BUILD]

A BUILD is a build folder (release: build/default), holding src/tools/quorvel-invoke,
src/main/quorvel and bench/convert/{make_codec_bombs,drag_preview_probe}; an older commit builds
apart (git archive COMMIT | tar -x -C /tmp/old, then cmake --preset default and cmake --build).
The files are made by NEW-BUILD's make_codec_bombs under $TMPDIR (see its header), with two more:
this program's own WebP of the flat picture (NEW-BUILD's convert_image webp: 38 bytes) and
cwebp's lossless WebP of a flat 6000 x 4000 picture (-z 0).

Without --notch, each command runs through each build's quorvel-invoke under /usr/bin/time: its
answer, the peak resident size (of the harness and the image worker it waits for, whichever is
larger) and the processor time (both together). The drag preview runs through drag_preview_probe
(this build's makes it in the image worker, an older one in itself). The page's WebP export
(encode_webp) is sent the file as Base64 text on stdin.

With --notch, each build's program runs (under the display of scripts/with-desktop.sh) and its
page calls every command on every file in turn, through WebKit's remote inspector; after each it
prints the answer, the program's peak resident size meanwhile and whether it is still alive and
answering its page.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

COMMANDS = [("estimate_image", None), ("image_png", None), ("convert_image", "png"), ("convert_image", "jpeg"),
            ("convert_image", "webp"), ("convert_image", "pdf"), ("encode_webp", None), ("drag preview", None)]
FILES = [("text.png", "100 text chunks (780 KB)"), ("zeros.png", "999 chunks of zeros (7.8 MB)"),
         ("groups.webp", "65,536 code groups, 16383 x 4096"), ("groups-small.webp", "65,536 code groups, 3000 x 3000"),
         ("flat-qv.webp", "own flat WebP, 4500 x 4400"), ("cwebp-flat.webp", "cwebp -lossless -z 0, 6000 x 4000"),
         ("photo.jpg", "photo 5184 x 3888")]


def label(command, fmt):
    if command == "encode_webp":
        return "page webp"
    return command if fmt is None else f"convert {fmt}"


def short(text, n=62):
    text = " ".join(text.split())
    return text if len(text) <= n else text[:n - 1] + "…"


def make_files(build, folder):
    subprocess.run([os.path.join(build, "bench", "convert", "make_codec_bombs"), folder], check=True)
    flat = os.path.join(folder, "flat.png")
    done = subprocess.run([os.path.join(build, "src", "tools", "quorvel-invoke"), "convert_image",
                           json.dumps({"path": flat, "format": "webp"})], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("the new build could not convert the flat picture: " + done.stderr)
    subprocess.run(["cwebp", "-quiet", "-lossless", "-z", "0", os.path.join(folder, "flat.ppm"), "-o",
                    os.path.join(folder, "cwebp-flat.webp")], check=True)


def run_invoke(build, command, fmt, path, env):
    """(answer, peak MiB, cpu s, wall s) of one command through the build's quorvel-invoke."""
    invoke = os.path.join(build, "src", "tools", "quorvel-invoke")
    stdin = None
    if command == "drag preview":
        argv = [os.path.join(build, "bench", "convert", "drag_preview_probe"), path]
    elif command == "encode_webp":
        with open(path, "rb") as f:
            stdin = json.dumps({"data": base64.b64encode(f.read()).decode()}).encode()
        argv = [invoke, command, "-"]
    else:
        args = {"path": path}
        if fmt:
            args["format"] = fmt
        argv = [invoke, command, json.dumps(args)]
    started = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "TIME %M %U %S"] + argv, input=stdin, capture_output=True, env=env)
    wall = time.monotonic() - started
    err = done.stderr.decode("utf-8", "replace").splitlines()
    timing = [line for line in err if line.startswith("TIME ")]
    peak_kib, user, system = (float(x) for x in timing[-1].split()[1:]) if timing else (0, 0, 0)
    said = [line for line in err if not line.startswith("TIME ") and not line.startswith("Command exited")]
    if command == "drag preview":
        answer = done.stdout.decode().strip() or (said[-1] if said else f"status {done.returncode}")
    elif done.returncode == 0:
        answer = "ok"
        if fmt:
            written = json.loads(done.stdout)
            if os.path.exists(written):
                os.remove(written)
    else:
        answer = said[-1] if said else f"ended by signal or status {done.returncode}"
    return answer, peak_kib / 1024, user + system, wall


def table(builds, folder):
    with tempfile.TemporaryDirectory(prefix="quorvel-probe-data-") as data:
        env = dict(os.environ, XDG_DATA_HOME=data)
        env.pop("APPDATA", None)
        heads = " | ".join(f"{'answer':62} {'peak MiB':>8} {'cpu s':>6}" for _ in builds)
        print(f"{'file':34} {'command':15} | {heads}")
        for name, what in FILES:
            path = os.path.join(folder, name)
            for command, fmt in COMMANDS:
                cells = []
                for build in builds:
                    answer, peak, cpu, _ = run_invoke(build, command, fmt, path, env)
                    cells.append(f"{short(answer):62} {peak:8.0f} {cpu:6.2f}")
                print(f"{what:34} {label(command, fmt):15} | " + " | ".join(cells), flush=True)


def notch(builds, folder):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                    "tests", "e2e"))
    import page_script  # noqa: E402
    from delivery_probe import status_kb  # the same folder's

    print(f"{'build':28} {'file':34} {'command':15} {'answer':62} {'host peak':>9} {'alive':>5}   (MiB)")
    for build in builds:
        with tempfile.TemporaryDirectory(prefix="quorvel-probe-notch-") as root:
            env = dict(os.environ)
            for var in ("APPDATA", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"):
                env[var] = os.path.join(root, var.lower())
                os.makedirs(env[var], mode=0o700)
            port = page_script.add_inspector(env)
            app = subprocess.Popen([os.path.join(build, "src", "main", "quorvel")], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            page = page_script.PageScript(port, timeout=600)
            try:
                page.connect()
                while not page.evaluate("!!(window.__QUORVEL__ && window.__QUORVEL__.invoke)"):
                    time.sleep(0.2)
                time.sleep(3)

                def call(name, args):
                    # The inspector hands back no promise's value here: the answer is left on the window.
                    page.evaluate("window.__probe = null; window.__QUORVEL__.invoke(%s, %s).then("
                                  "v => { window.__probe = 'ok'; }, e => { window.__probe = 'refused: ' + e; }); 0"
                                  % (json.dumps(name), args))
                    while (answer := page.evaluate("window.__probe")) is None:
                        time.sleep(0.2)
                    return answer

                for name, what in FILES:
                    path = os.path.join(folder, name)
                    for command, fmt in COMMANDS:
                        if command == "drag preview":
                            continue
                        if command == "encode_webp":
                            # The inspector takes a script of a few dozen KiB at most: the text goes
                            # over in pieces.
                            with open(path, "rb") as f:
                                text = base64.b64encode(f.read()).decode()
                            page.evaluate("window.__data = ''; 0")
                            for at in range(0, len(text), 1 << 15):
                                page.evaluate("window.__data += %s; 0" % json.dumps(text[at:at + (1 << 15)]))
                            args = "{data: window.__data}"
                        else:
                            args = json.dumps({"path": path, **({"format": fmt} if fmt else {})})
                        with open(f"/proc/{app.pid}/clear_refs", "w") as f:
                            f.write("5")
                        answer = call(command, args)
                        if fmt and answer == "ok":
                            for copy in os.listdir(folder):
                                if "-qv" in copy and not copy.startswith("flat-qv"):
                                    os.remove(os.path.join(folder, copy))
                        peak = status_kb(app.pid, "VmHWM") / 1024
                        alive = app.poll() is None and call("usage_today", "{}") == "ok"
                        print(f"{build[-28:]:28} "
                              f"{what:34} {label(command, fmt):15} {short(answer):62} {peak:9.0f} {str(alive):>5}",
                              flush=True)
            finally:
                page.close()
                app.kill()
                app.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--notch", action="store_true")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    if not shutil.which("cwebp"):
        sys.exit("cwebp (Debian package webp) is needed")
    with tempfile.TemporaryDirectory(prefix="quorvel-probe-files-") as folder:
        make_files(args.builds[0], folder)
        (notch if args.notch else table)(args.builds, folder)


if __name__ == "__main__":
    main()
