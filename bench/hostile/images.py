"""Hostile images against the image commands, by hand (not a test).

usage: python3 bench/hostile/images.py [--only NAME[,NAME]] [--limit SECONDS] BUILD-DIR [BUILD-DIR ...]
       (each BUILD-DIR holds src/tools/quorvel-invoke; give the base commit's build first and the
       current one second to compare them side by side)

Every input is made in a private folder (kept in $TMPDIR/quorvel-hostile-images between runs,
since the big ones take a few seconds to make). Each command runs once per input in a fresh
quorvel-invoke with a private data folder; the table shows the wall time, the CPU time (user and
system) and the peak resident memory of that process, the last two also above the same command on
a small valid image ("normal use", the best of three runs), and the first words of the answer.
The wall time includes the harness's start (a few hundred ms on a busy machine). A run longer
than the limit (default 90 s) is killed.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

MIB = 1 << 20
COMMANDS = [
    ("estimate_image", {}),
    ("image_png", {}),
    ("convert_image", {"format": "png"}),
    ("convert_image", {"format": "jpeg"}),
    ("convert_image", {"format": "webp"}),
    ("convert_image", {"format": "pdf"}),
]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, colour, idat, interlace=0, depth=8):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def zeros_stream(rows, row_bytes, keep=None):
    """A zlib stream of `rows` rows (filter byte 0 and zero samples); `keep` cuts it to that many bytes."""
    z = zlib.compressobj(9)
    out = []
    block = b"\0" * ((row_bytes + 1) * max(1, min(rows, (8 * MIB) // (row_bytes + 1))))
    per_block = len(block) // (row_bytes + 1)
    left = rows
    while left > 0:
        n = min(left, per_block)
        out.append(z.compress(block[: n * (row_bytes + 1)]))
        left -= n
    out.append(z.flush())
    data = b"".join(out)
    return data if keep is None else data[:keep]


def sparse(path, head, size):
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def make_inputs(folder, invoke):
    """name -> (path, what it is). Made once; the big ones are sparse files."""
    inputs = {}

    def add(name, what, make):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make(path + ".part")
            os.rename(path + ".part", path)
        inputs[name] = (path, what)

    def write(data):
        def make(path):
            with open(path, "wb") as f:
                f.write(data)
        return make

    # A small valid photo-like image: the normal use every figure is compared with.
    rows = b"".join(b"\0" + bytes((x * 7 + y * 3) & 255 for x in range(64 * 3)) for y in range(48))
    add("normal-64x48.png", "a valid 64 x 48 RGB PNG (normal use)", write(png(64, 48, 2, zlib.compress(rows))))

    add("png-1x100M-rgb.png", "1 x 100,000,000 RGB PNG, data for a few rows",
        write(png(1, 100_000_000, 2, zeros_stream(4000, 3))))
    tall_grey = png(1, 500_000_000, 0, zlib.compress(b"\0" * 64, 9))
    add("png-1x500M-grey.png", f"1 x 500,000,000 grey PNG, {len(tall_grey)} bytes", write(tall_grey))
    add("png-1x100M-interlaced.png", "1 x 100,000,000 grey interlaced PNG, data for a few rows",
        write(png(1, 100_000_000, 0, zeros_stream(4000, 1), interlace=1)))
    add("png-1x50M-grey-cut.png", "1 x 50,000,000 grey PNG, every row but the last ones",
        write(png(1, 50_000_000, 0, zeros_stream(50_000_000, 1)[:-64])))
    add("png-20000-grey.png", "20000 x 20000 grey PNG, valid (zeros)",
        write(png(20000, 20000, 0, zeros_stream(20000, 20000))))

    # A JPEG header of our own encoder, its frame patched, then zeros: Huffman codes that decode.
    tiny = os.path.join(folder, "tiny.png")
    with open(tiny, "wb") as f:
        f.write(png(8, 8, 2, zlib.compress(b"".join(b"\0" + bytes(range(24)) for _ in range(8)))))
    out = subprocess.run([invoke, "convert_image", json.dumps({"path": tiny, "format": "jpeg"})],
                         capture_output=True, text=True, env=private_env(folder))
    jpeg = open(json.loads(out.stdout), "rb").read()
    sos = jpeg.index(b"\xff\xda")
    head = jpeg[: sos + 2 + struct.unpack(">H", jpeg[sos + 2: sos + 4])[0]]
    sof = head.index(b"\xff\xc0")
    framed = head[: sof + 5] + struct.pack(">HH", 11000, 11000) + head[sof + 9:]
    add("jpeg-400M-zeros.jpg", "400 MiB: a JPEG start marker, then zeros",
        lambda p: sparse(p, b"\xff\xd8\xff", 400 * MIB))
    add("jpeg-400M-frame-zeros.jpg", "400 MiB: a JPEG header for 11000 x 11000 RGB, then zeros, no end marker",
        lambda p: sparse(p, framed, 400 * MIB))
    vp8l = b"\x2f" + struct.pack("<I", (16000 - 1) | ((8000 - 1) << 14))
    add("webp-400M.webp", "400 MiB: a lossless WebP header for 16000 x 8000, then zeros",
        lambda p: sparse(p, b"RIFF" + struct.pack("<I", 400 * MIB - 8) + b"WEBPVP8L" +
                         struct.pack("<I", 400 * MIB - 20) + vp8l, 400 * MIB))
    small = b"\x2f" + struct.pack("<I", (1000 - 1) | ((1000 - 1) << 14))
    add("webp-400M-small.webp", "400 MiB: a lossless WebP header for 1000 x 1000, then zeros",
        lambda p: sparse(p, b"RIFF" + struct.pack("<I", 400 * MIB - 8) + b"WEBPVP8L" +
                         struct.pack("<I", 400 * MIB - 20) + small, 400 * MIB))
    return inputs


def private_env(folder):
    env = dict(os.environ)
    data = os.path.join(folder, "data")
    os.makedirs(data, exist_ok=True)
    env.pop("APPDATA", None)
    env["XDG_DATA_HOME"] = data
    return env


def run(invoke, name, args, env, limit):
    start = time.monotonic()
    proc = subprocess.Popen([invoke, name, json.dumps(args)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, text=True)
    timer_killed = False
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > limit:
            proc.kill()
            pid, status, usage = os.wait4(proc.pid, 0)
            timer_killed = True
            break
        time.sleep(0.005)
    elapsed = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    proc.returncode = os.waitstatus_to_exitcode(status)
    out = proc.stdout.read()
    err = proc.stderr.read()
    if timer_killed:
        answer = f"killed after {limit:.0f} s"
    elif proc.returncode < 0:
        answer = f"died of signal {-proc.returncode}"
    else:
        answer = (out if proc.returncode == 0 else "refused: " + err).strip().replace("\n", " ")
    return elapsed, cpu, usage.ru_maxrss / 1024, answer


def main():
    argv = sys.argv[1:]
    only, limit = None, 90.0
    while argv and argv[0].startswith("--"):
        flag = argv.pop(0)
        if flag == "--only":
            only = set(argv.pop(0).split(","))
        elif flag == "--limit":
            limit = float(argv.pop(0))
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    builds = [os.path.abspath(b) for b in argv]
    invokes = [os.path.join(b, "src", "tools", "quorvel-invoke") for b in builds]
    for path in invokes:
        if not os.access(path, os.X_OK):
            print(f"no {path}: build the quorvel-invoke target first", file=sys.stderr)
            return 2
    folder = os.path.join(tempfile.gettempdir(), "quorvel-hostile-images")
    os.makedirs(folder, exist_ok=True)
    inputs = make_inputs(folder, invokes[0])

    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; limit {limit:.0f} s per run")
    for b in builds:
        print(f"  [{builds.index(b)}] {b}")
    print()
    print(f"{'input':28} {'command':18} {'build':>5} {'wall s':>7} {'cpu s':>7} {'+normal':>7} {'peak MB':>7} "
          f"{'+normal':>7}  answer")
    for name, (path, what) in inputs.items():
        if only and name not in only and name != "normal-64x48.png":
            continue
        print(f"# {name}: {what} ({os.path.getsize(path):,} bytes)")
        for command, extra in COMMANDS:
            label = command + (" " + extra["format"] if extra else "")
            for i, invoke in enumerate(invokes):
                work = tempfile.mkdtemp(prefix="run-", dir=folder)
                src = os.path.join(work, os.path.basename(path))
                os.link(path, src) if os.stat(path).st_dev == os.stat(work).st_dev else shutil.copy(path, src)
                normal = os.path.join(work, "normal.png")
                shutil.copy(inputs["normal-64x48.png"][0], normal)
                env = private_env(work)
                # Normal use: the best of three runs on the small valid image.
                normal_runs = [run(invoke, command, dict(extra, path=normal), env, limit) for _ in range(3)]
                base_c = min(r[1] for r in normal_runs)
                base_m = min(r[2] for r in normal_runs)
                t, c, m, answer = run(invoke, command, dict(extra, path=src), env, limit)
                shutil.rmtree(work, ignore_errors=True)
                print(f"{'':28} {label:18} {i:>5} {t:7.2f} {c:7.2f} {c - base_c:7.2f} {m:7.0f} {m - base_m:7.0f}  "
                      f"{answer[:60]}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
