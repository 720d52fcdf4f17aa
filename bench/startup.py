#!/usr/bin/env python3
"""Start-up benchmark: prints figures, not a verdict.

For the program (e2e build) and for the floor (bench/bare_webview: one bare WebKitGTK window showing
the same built welcome page) it measures
  - the time from exec to the welcome page's first command reaching native code,
  - the time from exec until every route has rendered: each page writes a "route-ready <path>" line
    to the page console (which test builds and the floor write out) once its route is drawn and its
    effects have run, and
  - the PSS of each process of the tree once every route is ready and the tree's memory has held
    still: the program, the local pages' web process, main's web process and the network process.
Main's web process shows the remote service, not a local page: it is printed apart and left out of
the sum that is set against the floor. The local web process is the first web process the program
starts (the local windows come first; main is created later by the welcome page).

PSS splits a page among all the processes of the machine that map it. On a shared machine other
web engines (other tests, other programs) map the same libraries and lower the figures, the floor's
far more than the program's in proportion, so the ratio moves with what else runs. Run as root, the
bench also prints PSS as a quiet machine would give it, from the physical pages themselves
(/proc/<pid>/pagemap): shared only among the tree and the X server. That figure holds still from run
to run here; use it to compare changes on a busy machine.

The program and the floor take turns, RUNS times each (default 5); figures are medians. Runs its
own Xvfb; run it inside `unshare -n` as it starts the app.

  TAROVA_BUILD=build-dir RUNS=5 unshare -n bash -c 'ip link set lo up; bench/startup.py'
"""
import array
import collections
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from common import cpu_stall_us, program_env, start_xvfb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TAROVA_BUILD", os.path.join(ROOT, "build", "e2e"))
RUNS = int(os.environ.get("RUNS", "5"))
READY_TIMEOUT_S = 90
# Memory is read once the tree's PSS holds still after the last route is ready.
SETTLE_S = 2.0
SAMPLE_S = 0.5
SETTLE_MAX_S = 20.0

# The routes of the configured windows, each shown by one window at start.
PROGRAM_ROUTES = {"/welcome", "/info", "/setting", "/update-history", "/exit", "/shortcut-auth",
                  "/account", "/website-language", "/error", "/capture-auth"}
FLOOR_ROUTES = {"/welcome"}
PAGE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1
READY_RE = re.compile(r"route-ready (/[\w-]*)")

TARGET_START = 1.30
TARGET_PSS = 1.50
GOAL_PSS = 1.25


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
    """What a child process is, from its executable, and its start tick."""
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


KINDS = ("program", "local", "main", "network", "other")


def tree_processes(root):
    """[(kind, pid)]: the program, the local web process (the first web process), main's (the
    later ones), the network process and anything else."""
    out, web = [("program", root)], []
    for pid in descendants(root):
        kind, start = process_kind(pid)
        if kind == "web":
            web.append((start, pid))
        elif kind:
            out.append((kind, pid))
    out.extend(("local" if i == 0 else "main", pid) for i, (_, pid) in enumerate(sorted(web)))
    return out


def pss_by_kind(processes):
    figures = dict.fromkeys(KINDS, 0)
    for kind, pid in processes:
        figures[kind] += pss_kib(pid)
    return figures


def resident_frames(pid):
    """The physical frames of every resident page of a process (needs root; empty otherwise)."""
    ranges, frames = [], set()
    try:
        with open(f"/proc/{pid}/smaps") as f:
            span = None
            for line in f:
                head = line.split(" ", 1)[0]
                if "-" in head and not head.endswith(":"):
                    span = tuple(int(x, 16) for x in head.split("-"))
                elif head == "Rss:" and int(line.split()[1]) > 0:
                    ranges.append(span)
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for lo, hi in ranges:
                pagemap.seek(lo // PAGE * 8)
                entries = array.array("Q")
                entries.frombytes(pagemap.read((hi - lo) // PAGE * 8))
                frames.update(e & PFN_MASK for e in entries if e >> 63)
    except OSError:
        return set()
    frames.discard(0)
    return frames


def quiet_pss_by_kind(processes, neighbours):
    """PSS as a quiet machine would give it: a page shared with programs other than the tree and
    its neighbours (the X server) counts as if they were not there, so other programs of a shared
    machine (its other web engines above all) do not lower the figure. A page shared inside the
    tree or with a neighbour is split among them. None without access to the frames (not root)."""
    frames = [(kind, resident_frames(pid)) for kind, pid in processes]
    if not any(f for _, f in frames):
        return None
    sharers = collections.Counter()
    for f in [f for _, f in frames] + [resident_frames(pid) for pid in neighbours]:
        sharers.update(f)
    figures = dict.fromkeys(KINDS, 0)
    for kind, f in frames:
        figures[kind] += sum(1 / sharers[x] for x in f) * PAGE / 1024
    return figures


def settled_memory(root, neighbours):
    """PSS (and as a quiet machine would give it) once the tree's PSS has held still (within
    1 MB) for SETTLE_S."""
    samples, deadline = [], time.monotonic() + SETTLE_MAX_S
    while True:
        time.sleep(SAMPLE_S)
        processes = tree_processes(root)
        memory = pss_by_kind(processes)
        samples.append(sum(memory.values()))
        recent = samples[-int(SETTLE_S / SAMPLE_S) - 1:]
        steady = len(samples) > SETTLE_S / SAMPLE_S and max(recent) - min(recent) < 1024
        if steady or time.monotonic() > deadline:
            return memory, quiet_pss_by_kind(processes, neighbours)


def run_once(cmd, env, first_re, first_stream, routes, neighbours):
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
    memory, quiet = (settled_memory(proc.pid, neighbours) if state["all_ready"] is not None
                     else ({}, None))
    os.killpg(proc.pid, 9)
    proc.wait()
    if state["first"] is None:
        sys.exit(f"no first command from {cmd[0]}")
    if state["all_ready"] is None:
        sys.exit(f"{cmd[0]}: routes never ready: {sorted(routes - state['ready'])}")
    return {"first": state["first"], "ready": state["all_ready"], "pss": memory, "quiet": quiet}


def mb(kib):
    return kib / 1024


def median(runs, key):
    return statistics.median(r[key] for r in runs)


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
    env = program_env(display, home)
    app_runs, floor_runs = [], []
    try:
        # The two take turns, so a change in the machine's load falls on both.
        for _ in range(RUNS):
            app_runs.append(run_once([app], env, r"^=> call welcome .*admitted", "stderr",
                                     PROGRAM_ROUTES, [xvfb.pid]))
            floor_runs.append(run_once([floor, dist, bootstrap], env, r"^first-command", "stdout",
                                       FLOOR_ROUTES, [xvfb.pid]))
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    stall_after, elapsed = cpu_stall_us(), time.monotonic() - started

    contention = ""
    if stall_before is not None and stall_after is not None:
        contention = (f"; some task waited for a CPU "
                      f"{100 * (stall_after - stall_before) / 1e6 / elapsed:.0f}% of the time")
    print(f"start-up, {RUNS} run(s) of each, {elapsed:.0f} s; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs{contention}; medians:")
    a_first, a_ready = median(app_runs, "first"), median(app_runs, "ready")
    f_first, f_ready = median(floor_runs, "first"), median(floor_runs, "ready")
    print(f"start:   program first command {a_first:.0f} ms, all {len(PROGRAM_ROUTES)} routes "
          f"ready {a_ready:.0f} ms; floor first command {f_first:.0f} ms, welcome ready "
          f"{f_ready:.0f} ms; ratio {a_first / f_first:.2f}x (target {TARGET_START:.2f}x)")
    print_memory("PSS", [r["pss"] for r in app_runs], [r["pss"] for r in floor_runs])
    if all(r["quiet"] for r in app_runs + floor_runs):
        print_memory("PSS as on a quiet machine (shared only with the tree and the X server)",
                     [r["quiet"] for r in app_runs], [r["quiet"] for r in floor_runs])


def print_memory(title, app, floor):
    """The figures of one measure; main's web process stays out of the program's sum."""
    for r in app:
        r["sum"] = r["program"] + r["local"] + r["network"] + r["other"]
    for r in floor:
        r["sum"] = sum(r[k] for k in KINDS)
    a = {k: statistics.median(r[k] for r in app) for k in (*KINDS, "sum")}
    f = {k: statistics.median(r[k] for r in floor) for k in (*KINDS, "sum")}
    other = lambda m: f", other {mb(m['other']):.0f}" if m["other"] else ""
    print(f"{title}, MB:")
    print(f"  program: program {mb(a['program']):.0f}, local web process {mb(a['local']):.0f}, "
          f"network process {mb(a['network']):.0f}{other(a)}: {mb(a['sum']):.0f}; "
          f"main's web process {mb(a['main']):.0f} apart")
    print(f"  floor:   program {mb(f['program']):.0f}, web process {mb(f['local'] + f['main']):.0f}, "
          f"network process {mb(f['network']):.0f}{other(f)}: {mb(f['sum']):.0f}")
    runs = lambda rs: ", ".join(f"{mb(r['sum']):.0f}" for r in rs)
    print(f"  runs:    program {runs(app)}; floor {runs(floor)}")
    print(f"  ratio:   {a['sum'] / f['sum']:.2f}x (target {TARGET_PSS:.2f}x, goal {GOAL_PSS:.2f}x)")


if __name__ == "__main__":
    main()
