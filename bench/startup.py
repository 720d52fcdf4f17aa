#!/usr/bin/env python3
"""Start-up benchmark: prints figures, not a verdict.

For the program (e2e build) and for the floor (bench/bare_webview: one bare WebKitGTK window showing
the same built welcome page) it measures
  - the time from exec to the welcome page's first command reaching native code, and
  - the summed PSS of the whole process tree once every window has loaded its page,
and prints both with the ratios program/floor. Runs its own Xvfb.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TAROVA_BUILD", os.path.join(ROOT, "build", "e2e"))
RUNS = int(os.environ.get("RUNS", "3"))


def start_xvfb():
    for n in range(90, 140):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{n}", "-noreset", "-screen", "0", "1920x1080x24"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return proc, f":{n}"
            time.sleep(0.05)
        proc.kill()
    sys.exit("no free display for Xvfb")


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_once(cmd, env, first_re, loaded_re, loaded_count, stream):
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    pipe = proc.stdout if stream == "stdout" else proc.stderr
    other = proc.stderr if stream == "stdout" else proc.stdout
    state = {"first": None, "loaded": 0}
    done = threading.Event()

    def read():
        for line in pipe:
            if state["first"] is None and re.search(first_re, line):
                state["first"] = (time.monotonic() - t0) * 1000
            if re.search(loaded_re, line):
                state["loaded"] += 1
                if state["loaded"] >= loaded_count:
                    done.set()

    threading.Thread(target=read, daemon=True).start()
    threading.Thread(target=lambda: [None for _ in other], daemon=True).start()
    done.wait(30)
    time.sleep(1.5)  # let the pages settle before memory is read
    pss = pss_kib(proc.pid)
    os.killpg(proc.pid, 9)
    proc.wait()
    if state["first"] is None:
        sys.exit(f"no first command from {cmd[0]}")
    return state["first"], pss


def main():
    app = os.path.join(BUILD, "bin", "tarova-didi")
    floor = os.path.join(BUILD, "bench", "bare_webview")
    dist = os.path.join(BUILD, "pages-dist")
    bootstrap = os.path.join(ROOT, "src", "platform", "js", "bootstrap.js")
    for path in (app, floor, dist):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the e2e preset first")
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="bench-home-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_RUNTIME_DIR=home, WEBKIT_DISABLE_DMABUF_RENDERER="1", LANG="en_US.UTF-8")
    try:
        app_runs = [run_once([app], env, r"^=> call welcome .*admitted", r"plugin:theme\|get_theme", 10,
                             "stderr") for _ in range(RUNS)]
        floor_runs = [run_once([floor, dist, bootstrap], env, r"^first-command", r"^first-command", 1,
                               "stdout") for _ in range(RUNS)]
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    app_start = statistics.median(r[0] for r in app_runs)
    app_pss = statistics.median(r[1] for r in app_runs) / 1024
    floor_start = statistics.median(r[0] for r in floor_runs)
    floor_pss = statistics.median(r[1] for r in floor_runs) / 1024
    print(f"program: exec to first command {app_start:.0f} ms; PSS of ten windows {app_pss:.0f} MB")
    print(f"floor:   exec to first command {floor_start:.0f} ms; PSS of one bare view {floor_pss:.0f} MB")
    print(f"ratios:  start {app_start / floor_start:.2f}x (target 1.30x); "
          f"PSS {app_pss / floor_pss:.2f}x (target 1.25x)")


if __name__ == "__main__":
    main()
