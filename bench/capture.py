#!/usr/bin/env python3
"""Screen-capture benchmark: prints figures, not a verdict.

Runs bench/capture_bench (the real framework and the program's capture command) under its own
Xvfb, whose root window shows a document-like picture (text lines, a bar, flat colours) wider than
the grabbed area, so that the main window can sit beside it. Each round opens the overlay, which
takes the screen's picture (timed apart: the command itself, and until the capture page's first
command); its page sends `capture` for a full-HD area; the time runs from the command's arrival to
the page in "main" reporting that the data URL has arrived, step by step: the overlay withdrawn,
the area cut from the picture, PNG, Base64, the event sent, the page's receipt. In the same round,
the floor: the same cut of a picture taken the same way, the same encoder and Base64, and a bare
web view of its own receiving the same data URL through the same kind of delivery (a page function
called with it). Prints the medians and p90s, the program's ratio to the floor round by round,
and the targets: at most 80 ms (p90), and at most 1.3 times the floor.

The figures move with the machine's load (printed with them, and how often some task was kept
waiting for a CPU): on a shared machine, read the ratios and take more runs.

  TAROVA_BUILD=build-dir RUNS=3 ROUNDS=15 bench/capture.py
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from common import cpu_stall_us, percentile, program_env, report_line, start_xvfb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TAROVA_BUILD", os.path.join(ROOT, "build", "e2e"))
RUNS = int(os.environ.get("RUNS", "3"))
ROUNDS = int(os.environ.get("ROUNDS", "15"))
SCREEN = (2400, 1200)
AREA = (1920, 1080)
TIMEOUT_S = 300
TARGET_MS = 80.0
TARGET_RATIO = 1.3


def document_picture(path, width, height):
    """A PPM that compresses like a screen of text: a bar, a page with lines of glyphs, a panel."""
    ink_rnd = random.Random(7)
    rnd = random.Random(7)
    white, ink, bar, panel = b"\xff\xff\xff", b"\x22\x22\x22", b"\x11\x8d\xff", b"\xf0\xf3\xf5"
    rows = []
    for y in range(height):
        if y < 40:
            rows.append(bar * width)
            continue
        row = bytearray(panel * 320 + white * (width - 320))
        line = (y - 60) % 22
        if y > 60 and line < 12:
            x = 360
            rnd.seed(y // 22 * 1000 + 7)  # the same glyph places on every pixel row of a line
            while x < width - 80:
                glyph = rnd.randint(4, 9)
                if rnd.random() < 0.16:
                    x += glyph  # a space
                    continue
                shade = ink if rnd.random() < 0.9 else bar
                for px in range(x, min(x + glyph - 1, width)):
                    if ink_rnd.random() < 0.6:
                        row[px * 3:px * 3 + 3] = shade
                x += glyph
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(f"P6\n{width} {height}\n255\n".encode())
        f.write(b"".join(rows))


def run_bench(cmd, env):
    line = report_line(cmd, env, TIMEOUT_S, lambda line: line.startswith('{"rounds"'))
    return json.loads(line)["rounds"]


def main():
    program = os.path.join(BUILD, "bench", "capture_bench")
    if not os.path.exists(program):
        sys.exit(f"missing {program}: build first (TAROVA_BUILD names the build folder)")
    stall_before, started = cpu_stall_us(), time.monotonic()
    load_before = os.getloadavg()[0]
    home = tempfile.mkdtemp(prefix="bench-capture-")
    picture = os.path.join(home, "screen.ppm")
    document_picture(picture, *SCREEN)
    xvfb, display = start_xvfb(*SCREEN)
    env = program_env(display, home)
    rounds = []
    try:
        # ImageMagick sets the root's background and ends with status 1 on Xvfb.
        subprocess.run(["display", "-window", "root", picture], env=env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(RUNS):
            rounds.extend(run_bench([program, f"--rounds={ROUNDS}", f"--width={AREA[0]}",
                                     f"--height={AREA[1]}"], env))
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    stall_after, elapsed = cpu_stall_us(), time.monotonic() - started
    bad = [r for r in rounds if "error" in r or not r.get("png") or not r.get("pngBytes")]
    if bad:
        sys.exit(f"rounds without a picture: {bad[:3]}")

    def column(key):
        return [r[key] for r in rounds]

    contention = ""
    if stall_before is not None and stall_after is not None:
        contention = (f"; some task waited for a CPU "
                      f"{100 * (stall_after - stall_before) / 1e6 / elapsed:.0f}% of the time")
    print(f"screen capture of {AREA[0]}x{AREA[1]}, {len(rounds)} rounds in {RUNS} run(s), "
          f"{elapsed:.0f} s; load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} "
          f"after, on {os.cpu_count()} CPUs{contention}")
    print(f"PNG {statistics.median(column('pngBytes')) / 1024:.0f} KiB, data URL "
          f"{statistics.median(column('urlLength')) / 1024:.0f} KiB")
    print(f"{'':44} {'median ms':>10} {'p90 ms':>8}")
    for name, key in (("overlay opening: the command (its picture)", "openCommandMs"),
                      ("  to the capture page's first command", "openPageMs"),
                      ("program: command to data URL in main", "programMs"),
                      ("  overlay withdrawn", "withdrawMs"),
                      ("  cut", "cutMs"),
                      ("  PNG", "encodeMs"),
                      ("  Base64", "base64Ms"),
                      ("  main shown, event sent", "sendMs"),
                      ("  page's receipt", "receiptMs"),
                      ("floor: cut to data URL in a bare view", "floorMs"),
                      ("  cut", "floorCutMs"),
                      ("  PNG", "floorEncodeMs"),
                      ("  Base64", "floorBase64Ms"),
                      ("  sent", "floorSendMs"),
                      ("  page's receipt", "floorReceiptMs")):
        values = column(key)
        print(f"{name:44} {statistics.median(values):10.1f} {percentile(values, 0.9):8.1f}")
    ratios = [r["programMs"] / r["floorMs"] for r in rounds]
    ratio = statistics.median(ratios)
    p90_ms = percentile(column("programMs"), 0.9)
    print(f"program / floor, round by round: median {ratio:.2f}, p90 {percentile(ratios, 0.9):.2f}")
    over = {key: statistics.median([r[key] - r["floor" + key[0].upper() + key[1:]] for r in rounds])
            for key in ("cutMs", "encodeMs", "base64Ms", "sendMs", "receiptMs")}
    print("program over floor by step (median ms): " +
          ", ".join(f"{k[:-2]} {v:+.1f}" for k, v in over.items()) +
          f", withdraw +{statistics.median(column('withdrawMs')):.1f}")
    print(f"targets: p90 <= {TARGET_MS:.0f} ms: {'met' if p90_ms <= TARGET_MS else 'NOT met'} "
          f"({p90_ms:.1f}); <= {TARGET_RATIO}x the floor: "
          f"{'met' if ratio <= TARGET_RATIO else 'NOT met'} ({ratio:.2f})")


if __name__ == "__main__":
    main()
