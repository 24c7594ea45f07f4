"""Peak resident size and CPU time of every image command through quorvel-invoke, for files that
test the commands' 512 MiB limit: the 143-byte arithmetic-coded forgery (a grey 16 x 16 file whose
frame says 16000 x 16000), a real 16000 x 16000 grey JPEG made by cjpeg, a 48 MP photo (8000 x 6000,
photo-like noise over gradients, cjpeg at quality 92) and, for each command, the largest cjpeg photo
it still reads (found by bisection on the side, with files forged to stop right after their header).
The page's WebP export (encode_webp) is sent the file as Base64 text on stdin; the drag-out preview,
which quorvel-invoke cannot show (the drag command answers before its preview is made), is made by
drag_preview_probe from the same build folder. Given a second quorvel-invoke (an older build), both
are run side by side (the preview only in the new build).

usage: python3 bench/convert/image_limits_probe.py NEW-QUORVEL-INVOKE [OLD-QUORVEL-INVOKE]
       (release builds; an older commit builds apart with
        git archive COMMIT | tar -x -C /tmp/old && cmake -S /tmp/old --preset default && \
        cmake --build /tmp/old/build/default --target quorvel-invoke)
Needs cjpeg (libjpeg-turbo-progs) and /usr/bin/time. Files are made under $TMPDIR and removed after.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT_KIB = 512 * 1024
COMMANDS = [("estimate_image", None), ("image_png", None), ("convert_image", "png"), ("convert_image", "jpeg"),
            ("convert_image", "webp"), ("convert_image", "pdf"), ("encode_webp", None), ("drag preview", None)]
# The preview refuses nothing (a large JPEG is seen reduced, anything else too large gets the page
# icon): it has no largest file.
BISECTED = [c for c in COMMANDS if c[0] != "drag preview"]


def label(command, fmt):
    if command == "encode_webp":
        return "page webp"
    return command if fmt is None else f"convert {fmt}"


def preview_probe(invoke):
    """drag_preview_probe of the build whose quorvel-invoke this is, or None."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(invoke)))
    probe = os.path.join(build, "bench", "convert", "drag_preview_probe")
    return probe if os.access(probe, os.X_OK) else None


def netpbm_photo(path, width, height, grey=False):
    """Photo-like samples: smooth gradients in the high bits, noise in the low ones."""
    channels = 1 if grey else 3
    row_bytes = width * channels
    high = int.from_bytes(b"\xf0" * row_bytes, "big")
    low = int.from_bytes(b"\x0f" * row_bytes, "big")
    with open(path, "wb") as out:
        out.write(b"%s\n%d %d\n255\n" % (b"P5" if grey else b"P6", width, height))
        gradient = None
        for y in range(height):
            if y % 64 == 0:
                gradient = int.from_bytes(
                    bytes((x // channels * 200 // width + y * 55 // height + (x % channels) * 40) & 0xFF
                          for x in range(row_bytes)), "big")
            noise = int.from_bytes(os.urandom(row_bytes), "big")
            out.write(((gradient & high) | (noise & low)).to_bytes(row_bytes, "big"))


def cjpeg(args, source, target):
    subprocess.run(["cjpeg", *args, "-outfile", target, source], check=True)


def patch_frame(jpeg, width, height):
    for sof in (b"\xff\xc0", b"\xff\xc2", b"\xff\xc9", b"\xff\xca"):
        at = jpeg.find(sof)
        if at >= 0:
            return jpeg[:at + 5] + bytes([height >> 8, height & 255, width >> 8, width & 255]) + jpeg[at + 9:]
    raise ValueError("no frame header")


def forged_header_file(path, small_jpeg, side):
    """cjpeg's small file with its frame made side x side, its scan cut after two bytes at the end
    marker, and a hole as long as the frame's Huffman-coded blocks need: decoding it stops at once."""
    jpeg = patch_frame(small_jpeg, side, side)
    sos = jpeg.find(b"\xff\xda")
    length = jpeg[sos + 2] << 8 | jpeg[sos + 3]
    with open(path, "wb") as out:
        out.write(jpeg[:sos + 2 + length] + b"\0\0\xff\xd9")
        out.truncate(out.tell() + side * side * 3 // 256 + 65536)


def run(invoke, command, fmt, path):
    if command == "drag preview":
        done = subprocess.run(["/usr/bin/time", "-v", preview_probe(invoke), path], capture_output=True, text=True)
    elif command == "encode_webp":
        # Longer than one argument may be: the arguments come on stdin.
        with open(path, "rb") as f:
            text = json.dumps({"data": base64.b64encode(f.read()).decode()})
        args_path = path + ".json"
        with open(args_path, "w") as out:
            out.write(text)
        del text
        with open(args_path) as stdin:
            done = subprocess.run(["/usr/bin/time", "-v", invoke, command, "-"], stdin=stdin, capture_output=True,
                                  text=True)
        os.remove(args_path)
    else:
        args = {"path": path}
        if fmt:
            args["format"] = fmt
        done = subprocess.run(["/usr/bin/time", "-v", invoke, command, json.dumps(args)], capture_output=True,
                              text=True)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    cpu = sum(float(x) for x in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", done.stderr))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    lines = [l for l in done.stderr.splitlines() if l and not l.startswith(("\t", "Command exited"))]
    answer = "ok" if done.returncode == 0 else (lines[-1] if lines else f"exit {done.returncode}")
    if done.returncode == 0 and command == "drag preview":
        answer = done.stdout.strip()
    if done.returncode == 0 and command == "convert_image":
        os.remove(json.loads(done.stdout))
    return peak, cpu, seconds, answer


def admitted(invoke, command, fmt, path):
    # Past the header, the forged file's scan stops libjpeg at once.
    return "premature end of data segment" in run(invoke, command, fmt, path)[3]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    new = os.path.abspath(sys.argv[1])
    old = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    work = tempfile.mkdtemp(prefix="quorvel-limits-")
    try:
        files = []
        small = os.path.join(work, "small.pgm")
        with open(small, "wb") as out:
            out.write(b"P5\n16 16\n255\n" + bytes((x * 7 + y * 3) & 255 for y in range(16) for x in range(16)))
        cjpeg(["-arithmetic"], small, os.path.join(work, "small-arith.jpg"))
        with open(os.path.join(work, "small-arith.jpg"), "rb") as f:
            forgery = patch_frame(f.read(), 16000, 16000)
        path = os.path.join(work, "forgery-arith-16000.jpg")
        with open(path, "wb") as out:
            out.write(forgery)
        files.append((f"arithmetic forgery, {len(forgery)} B, 16000 x 16000", path, None))

        pgm = os.path.join(work, "grey.pgm")
        netpbm_photo(pgm, 16000, 16000, grey=True)
        path = os.path.join(work, "grey-16000.jpg")
        cjpeg(["-grayscale"], pgm, path)
        os.remove(pgm)
        files.append((f"cjpeg grey 16000 x 16000, {os.path.getsize(path) >> 20} MiB", path, None))

        ppm = os.path.join(work, "photo.ppm")
        netpbm_photo(ppm, 8000, 6000)
        path = os.path.join(work, "photo-48mp.jpg")
        cjpeg(["-quality", "92"], ppm, path)
        os.remove(ppm)
        files.append((f"48 MP photo, {os.path.getsize(path) >> 20} MiB", path, None))

        # The largest photo each command reads: its side found on forged files, then made by cjpeg.
        small_ppm = os.path.join(work, "small.ppm")
        netpbm_photo(small_ppm, 16, 16)
        cjpeg(["-quality", "92"], small_ppm, os.path.join(work, "small-photo.jpg"))
        with open(os.path.join(work, "small-photo.jpg"), "rb") as f:
            small_photo = f.read()
        forged = os.path.join(work, "forged.jpg")
        for command, fmt in BISECTED:
            lo, hi = 16, 65501
            while hi - lo > 1:
                mid = (lo + hi) // 2
                forged_header_file(forged, small_photo, mid)
                if admitted(new, command, fmt, forged):
                    lo = mid
                else:
                    hi = mid
            path = os.path.join(work, f"largest-{label(command, fmt).replace(' ', '-')}.jpg")
            while True:
                ppm = os.path.join(work, "largest.ppm")
                netpbm_photo(ppm, lo, lo)
                cjpeg(["-quality", "92"], ppm, path)
                os.remove(ppm)
                # The page's WebP export counts the data it is sent, and a photo's is longer than
                # the forged file's: step down until the photo itself is taken.
                if "too large" not in run(new, command, fmt, path)[3]:
                    break
                lo = lo * 99 // 100
            files.append((f"largest photo {lo} x {lo} ({lo * lo / 1e6:.0f} MP)", path, (command, fmt)))
        os.remove(forged)

        print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; peak resident KB and CPU s "
              f"(user + system) through quorvel-invoke under /usr/bin/time")
        head = f"{'file':44} {'command':15}"
        if old:
            head += f" {'old KB':>9} {'old CPU':>8}"
        print(head + f" {'new KB':>9} {'new CPU':>8} {'new wall':>8}  new answer")
        over = 0
        for name, path, only in files:
            for command, fmt in COMMANDS:
                if only and only != (command, fmt):
                    continue
                if command == "drag preview" and not preview_probe(new):
                    continue
                row = f"{name:44} {label(command, fmt):15}"
                if old and command == "drag preview":
                    row += f" {'':>9} {'':>8}"
                elif old:
                    peak, cpu, _, _ = run(old, command, fmt, path)
                    row += f" {peak:9d} {cpu:8.2f}"
                peak, cpu, wall, answer = run(new, command, fmt, path)
                over += peak > LIMIT_KIB
                print(row + f" {peak:9d} {cpu:8.2f} {wall:8.2f}  {answer[:70]}", flush=True)
        print(f"new peaks above 512 MiB: {over}")
        return 0 if over == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
