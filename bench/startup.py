#!/usr/bin/env python3
"""Start-up benchmark: prints figures, not a verdict.

For the program (e2e build) and for the floor (bench/bare_webview: one bare WebKitGTK window showing
the same built welcome page) it measures
  - the time from exec to the welcome page's first command reaching native code,
  - the time from exec until every route has rendered: each page writes a "route-ready <path>" line
    to the page console (which test builds and the floor write out) once its route is drawn and its
    effects have run, and
  - the PSS of each process of the tree once every route is ready: the program, the local pages' web
    process, main's web process and the network process.
Main's web process shows the remote service, not a local page: it is printed apart and left out of
the sum that is set against the floor. The local web process is the first web process the program
starts (the local windows come first; main is created later by the welcome page).

The program and the floor take turns, RUNS times each (default 5); figures are medians. Runs its
own Xvfb; run it inside `unshare -n` as it starts the app.

  TAROVA_BUILD=build-dir RUNS=5 unshare -n bash -c 'ip link set lo up; bench/startup.py'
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
RUNS = int(os.environ.get("RUNS", "5"))
READY_TIMEOUT_S = 90
SETTLE_S = 2.0  # after the last route is ready, before memory is read

# The routes of the configured windows, each shown by one window at start.
PROGRAM_ROUTES = {"/welcome", "/info", "/setting", "/update-history", "/exit", "/shortcut-auth",
                  "/account", "/website-language", "/error", "/capture-auth"}
FLOOR_ROUTES = {"/welcome"}
READY_RE = re.compile(r"route-ready (/[\w-]*)")

TARGET_START = 1.30
TARGET_PSS = 1.50
GOAL_PSS = 1.25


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
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    out, todo = [], list(children.get(pid, []))
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_kind(pid):
    """The program's name for a child process, from its executable, and its start tick."""
    try:
        exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        with open(f"/proc/{pid}/stat") as f:
            start = int(f.read().rsplit(")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None, 0
    if exe.startswith("WebKitWebProcess"):
        return "web", start
    if exe.startswith("WebKitNetworkProcess"):
        return "network", start
    return "other", start


def memory_by_process(root):
    """PSS in KiB: program, local (first web process), main (later web processes), network, other."""
    figures = {"program": pss_kib(root), "local": 0, "main": 0, "network": 0, "other": 0}
    web = []
    for pid in descendants(root):
        kind, start = process_kind(pid)
        if kind == "web":
            web.append((start, pid))
        elif kind:
            figures[kind] += pss_kib(pid)
    for index, (_, pid) in enumerate(sorted(web)):
        figures["local" if index == 0 else "main"] += pss_kib(pid)
    return figures


def run_once(cmd, env, first_re, first_stream, routes):
    t0 = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    state = {"first": None, "ready": set(), "all_ready": None}
    lock = threading.Lock()
    done = threading.Event()

    def read(pipe, name):
        for line in pipe:
            now = (time.monotonic() - t0) * 1000
            with lock:
                if name == first_stream and state["first"] is None and re.search(first_re, line):
                    state["first"] = now
                match = READY_RE.search(line)
                if match and match.group(1) in routes:
                    state["ready"].add(match.group(1))
                    if state["ready"] == routes and state["all_ready"] is None:
                        state["all_ready"] = now
                        done.set()

    for pipe, name in ((proc.stdout, "stdout"), (proc.stderr, "stderr")):
        threading.Thread(target=read, args=(pipe, name), daemon=True).start()
    done.wait(READY_TIMEOUT_S)
    if state["all_ready"] is not None:
        time.sleep(SETTLE_S)
    memory = memory_by_process(proc.pid)
    os.killpg(proc.pid, 9)
    proc.wait()
    if state["first"] is None:
        sys.exit(f"no first command from {cmd[0]}")
    if state["all_ready"] is None:
        sys.exit(f"{cmd[0]}: routes never ready: {sorted(routes - state['ready'])}")
    return {"first": state["first"], "ready": state["all_ready"], **memory}


def mb(kib):
    return kib / 1024


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def cpu_stall_us():
    """Microseconds some task of the machine has waited for a CPU (PSI), or None."""
    try:
        with open("/proc/pressure/cpu") as f:
            for line in f:
                if line.startswith("some"):
                    return int(line.rsplit("total=", 1)[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def main():
    app = os.path.join(BUILD, "bin", "tarova-didi")
    floor = os.path.join(BUILD, "bench", "bare_webview")
    dist = os.path.join(BUILD, "pages-dist")
    bootstrap = os.path.join(ROOT, "src", "platform", "js", "bootstrap.js")
    for path in (app, floor, dist):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the e2e preset first")
    stall_before, started = cpu_stall_us(), time.monotonic()
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="bench-home-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_RUNTIME_DIR=home, WEBKIT_DISABLE_DMABUF_RENDERER="1", LANG="en_US.UTF-8")
    app_runs, floor_runs = [], []
    try:
        # The two take turns, so a change in the machine's load falls on both.
        for _ in range(RUNS):
            app_runs.append(run_once([app], env, r"^=> call welcome .*admitted", "stderr",
                                     PROGRAM_ROUTES))
            floor_runs.append(run_once([floor, dist, bootstrap], env, r"^first-command", "stdout",
                                       FLOOR_ROUTES))
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    stall_after, elapsed = cpu_stall_us(), time.monotonic() - started

    for r in app_runs:
        r["tree"] = r["program"] + r["local"] + r["network"] + r["other"]
    for r in floor_runs:
        r["tree"] = r["program"] + r["local"] + r["main"] + r["network"] + r["other"]

    contention = ""
    if stall_before is not None and stall_after is not None:
        contention = (f"; some task waited for a CPU "
                      f"{100 * (stall_after - stall_before) / 1e6 / elapsed:.0f}% of the time")
    print(f"start-up, {RUNS} run(s) of each, {elapsed:.0f} s; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs{contention}; medians:")
    a = {k: median(app_runs, k) for k in app_runs[0]}
    f = {k: median(floor_runs, k) for k in floor_runs[0]}
    print(f"program: first command {a['first']:.0f} ms, all {len(PROGRAM_ROUTES)} routes ready "
          f"{a['ready']:.0f} ms")
    print(f"         PSS program {mb(a['program']):.0f} MB, local web process "
          f"{mb(a['local']):.0f} MB, network process {mb(a['network']):.0f} MB"
          + (f", other {mb(a['other']):.0f} MB" if a["other"] else "")
          + f": {mb(a['tree']):.0f} MB; main's web process {mb(a['main']):.0f} MB apart")
    print(f"floor:   first command {f['first']:.0f} ms, welcome ready {f['ready']:.0f} ms")
    print(f"         PSS program {mb(f['program']):.0f} MB, web process {mb(f['local']):.0f} MB, "
          f"network process {mb(f['network']):.0f} MB: {mb(f['tree']):.0f} MB")
    trees = lambda runs: ", ".join(f"{mb(r['tree']):.0f}" for r in runs)
    print(f"per run: program tree {trees(app_runs)} MB; floor {trees(floor_runs)} MB")
    print(f"ratios:  start {a['first'] / f['first']:.2f}x (target {TARGET_START:.2f}x); "
          f"PSS {a['tree'] / f['tree']:.2f}x (target {TARGET_PSS:.2f}x, goal {GOAL_PSS:.2f}x)")


if __name__ == "__main__":
    main()
