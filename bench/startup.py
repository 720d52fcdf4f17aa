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

Where the start goes, per run and as medians: for each configured window the native steps (window
and view built, its page's load started, committed, finished; the program writes them on standard
error in test builds) and the page's own (document and scripts fetched, the shell's script run,
i.e. fetched, compiled and evaluated, the route rendered, first paint; the page writes them to its
console), all on the wall clock that the bench, the program and the pages share; and the CPU time of
each process of the tree up to the welcome page's first command and up to every route ready.

Two ways to run, each printed: on all the CPUs the bench may use, and on two of them (CORES_2, by
default the first two it may use), where the program, the floor and their Xvfb are pinned alike
(MODES=all,2 by default; MODES=2 or MODES=all runs one). Memory is measured in the all-CPU mode.
The stand-in service runs beside the program, so the main window shows its page: the whole
program's figure (main's web process included) is printed beside the local pages' one.

The program and the floor take turns, RUNS times each (default 5); figures are medians. Runs its
own Xvfb and stand-in; run it inside `unshare -n` as it starts the app.

  TAROVA_BUILD=build-dir RUNS=5 unshare -n bash -c 'ip link set lo up; bench/startup.py'
"""
import array
import collections
import json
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

# The configured windows by the route each shows at start, in the window table's order.
WINDOWS = {"/welcome": "welcome", "/info": "info", "/setting": "setting",
           "/update-history": "history", "/exit": "exit", "/shortcut-auth": "global-shortcut-auth",
           "/account": "account", "/website-language": "website-language", "/error": "error",
           "/capture-auth": "screen-capture-auth"}
PROGRAM_ROUTES = set(WINDOWS)
FLOOR_ROUTES = {"/welcome"}
PAGE = os.sysconf("SC_PAGE_SIZE")
TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")
PFN_MASK = (1 << 55) - 1
READY_RE = re.compile(r"route-ready (/[\w-]*)")
# The program's native steps (test builds; their form is src/utils/trace_lines.hpp's) and the
# pages' own, each stamped in ms since the epoch.
STEP_RE = re.compile(r"^=> step (\S+) (\S+) ([\d.]+)$")
TIMING_RE = re.compile(r"route-timing (/[\w-]*) (\{.*\})")
PAINT_RE = re.compile(r"route-paint (/[\w-]*) ([\d.]+)")
NATIVE_STEPS = ("create", "created", "started", "committed", "finished")
PAGE_STEPS = ("document", "shell", "rendered")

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


def cpu_ms(pid):
    """User and system CPU time a process has used so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * TICK_MS
    except (OSError, IndexError, ValueError):
        return 0


def cpu_by_kind(root):
    figures = dict.fromkeys(KINDS, 0)
    for kind, pid in tree_processes(root):
        figures[kind] += cpu_ms(pid)
    return figures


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


def mapping_group(name):
    """The group a mapping's PSS is counted under: its file's name, or the kind of anonymous
    memory ("[heap]", "[anon]", "[stack]", "memfd:..." for memory shared with another process)."""
    if not name:
        return "[anon]"
    if name.startswith("/"):
        return os.path.basename(name.split(" (deleted)")[0])
    return name.split(" (deleted)")[0]


def pss_by_mapping(pid):
    """{group: PSS KiB} of one process, from /proc/<pid>/smaps."""
    groups = collections.Counter()
    try:
        with open(f"/proc/{pid}/smaps") as f:
            name = ""
            for line in f:
                head = line.split(" ", 1)[0]
                if "-" in head and not head.endswith(":"):
                    parts = line.split(None, 5)
                    name = parts[5].strip() if len(parts) > 5 else ""
                elif head == "Pss:":
                    groups[mapping_group(name)] += int(line.split()[1])
    except OSError:
        pass
    return groups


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


def run_once(cmd, env, first_re, first_stream, routes, neighbours, cpus=None, memory=True):
    """One start of `cmd`: when its first command came and every route was ready, where the time
    went (native and page steps, CPU per process) and, with `memory`, the settled memory."""
    t0, wall0 = time.monotonic(), time.time() * 1000
    pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True, preexec_fn=pin)
    state = {"first": None, "ready": set(), "all_ready": None, "steps": {}, "pages": {},
             "cpu_first": None, "cpu_ready": None}
    lock = threading.Lock()
    done = threading.Event()

    def read(pipe, name):
        for line in pipe:
            now = (time.monotonic() - t0) * 1000
            with lock:
                if name == first_stream and state["first"] is None and re.search(first_re, line):
                    state["first"] = now
                    state["cpu_first"] = cpu_by_kind(proc.pid)
                note_split(state, line, wall0)
                match = READY_RE.search(line)
                if match and match.group(1) in routes:
                    state["ready"].add(match.group(1))
                    if state["ready"] == routes and state["all_ready"] is None:
                        state["all_ready"] = now
                        state["cpu_ready"] = cpu_by_kind(proc.pid)
                        done.set()

    readers = [threading.Thread(target=read, args=(pipe, name), daemon=True)
               for pipe, name in ((proc.stdout, "stdout"), (proc.stderr, "stderr"))]
    for reader in readers:
        reader.start()
    done.wait(READY_TIMEOUT_S)
    mappings = {}
    if state["all_ready"] is not None and memory:
        pss, quiet = settled_memory(proc.pid, neighbours)
        for kind, pid in tree_processes(proc.pid):
            if kind in ("local", "main"):
                mappings[kind] = mappings.get(kind, collections.Counter()) + pss_by_mapping(pid)
    else:
        # The first paint of a shown page may come a little after its route is ready.
        time.sleep(0.5)
        pss, quiet = {}, None
    os.killpg(proc.pid, 9)
    proc.wait()
    if state["first"] is None:
        sys.exit(f"no first command from {cmd[0]}")
    if state["all_ready"] is None:
        sys.exit(f"{cmd[0]}: routes never ready: {sorted(routes - state['ready'])}")
    with lock:
        return {"first": state["first"], "ready": state["all_ready"], "pss": pss, "quiet": quiet,
                "steps": state["steps"], "pages": state["pages"], "cpu_first": state["cpu_first"],
                "cpu_ready": state["cpu_ready"], "mappings": mappings}


def note_split(state, line, wall0):
    """Takes a native or page step from a line of output, as ms since the start of the run."""
    if match := STEP_RE.match(line):
        label, step, at = match.groups()
        state["steps"].setdefault(label, {})[step] = float(at) - wall0
    elif match := TIMING_RE.search(line):
        try:
            stamps = json.loads(match.group(2))
        except ValueError:
            return
        page = state["pages"].setdefault(match.group(1), {})
        for step in PAGE_STEPS:
            if isinstance(stamps.get(step), (int, float)):
                page[step] = stamps[step] - wall0
    elif match := PAINT_RE.search(line):
        state["pages"].setdefault(match.group(1), {})["paint"] = float(match.group(2)) - wall0


def mb(kib):
    return kib / 1024


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def pinned_set():
    """The two CPUs of the two-core mode: CORES_2 ("0,1"), else the first two the bench may use."""
    if os.environ.get("CORES_2"):
        return {int(c) for c in os.environ["CORES_2"].split(",")}
    return set(sorted(os.sched_getaffinity(0))[:2])


def pin_process(pid, cpus):
    for task in os.listdir(f"/proc/{pid}/task"):
        os.sched_setaffinity(int(task), cpus)


def start_standin():
    """The stand-in service on its fixed loopback ports, so that main shows its page; None (and
    main shows its failed-load view) without Node."""
    node = shutil.which("node")
    if not node:
        print("no node: main's page is the failed-load view, not the stand-in's")
        return None
    state = tempfile.mkdtemp(prefix="bench-standin-")
    proc = subprocess.Popen([node, os.path.join(ROOT, "tests", "standin", "server.mjs"),
                             "--state-dir", state], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    for line in proc.stdout:
        if line.startswith("STANDIN_READY"):
            threading.Thread(target=proc.stdout.read, daemon=True).start()
            return proc
    sys.exit("the stand-in service did not start")


def end_leftovers(home):
    """Ends what the runs left behind outside their process groups: the session bus that the
    toolkit's accessibility start launches on each X display when none runs, and the
    accessibility bus and registry it starts, which otherwise live on (some of them busy) and
    load the CPUs of later measurements. Each carries the bench's own home in its environment."""
    marker = f"HOME={home}".encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    os.kill(int(entry), 9)
        except OSError:
            continue


def run_mode(name, cpus, memory, app, floor, dist, bootstrap, home):
    """RUNS turns of the program and the floor on `cpus` (None: all), under an Xvfb of their own
    pinned the same way."""
    xvfb, display = start_xvfb()
    if cpus:
        pin_process(xvfb.pid, cpus)
    env = program_env(display, home)
    # APP_ENV="NAME=value ...": more environment for the program's runs only (to try a setting).
    app_env = dict(env, **dict(v.split("=", 1) for v in os.environ.get("APP_ENV", "").split()))
    app_runs, floor_runs = [], []
    stall_before, started = cpu_stall_us(), time.monotonic()
    try:
        # The two take turns, so a change in the machine's load falls on both.
        for _ in range(RUNS):
            app_runs.append(run_once([app], app_env, r"^=> call welcome .*admitted", "stderr",
                                     PROGRAM_ROUTES, [xvfb.pid], cpus, memory))
            floor_runs.append(run_once([floor, dist, bootstrap], env, r"^first-command", "stdout",
                                       FLOOR_ROUTES, [xvfb.pid], cpus, memory))
    finally:
        xvfb.kill()
        end_leftovers(home)
    stall_after, elapsed = cpu_stall_us(), time.monotonic() - started
    contention = ""
    if stall_before is not None and stall_after is not None:
        contention = (f"; some task waited for a CPU "
                      f"{100 * (stall_after - stall_before) / 1e6 / elapsed:.0f}% of the time")
    where = f"CPUs {','.join(map(str, sorted(cpus)))} (pinned)" if cpus else \
        f"all {len(os.sched_getaffinity(0))} CPUs"
    print(f"== {name}: {where}; {RUNS} run(s) of each, {elapsed:.0f} s; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs{contention}; medians:")
    a_first, a_ready = median(app_runs, "first"), median(app_runs, "ready")
    f_first, f_ready = median(floor_runs, "first"), median(floor_runs, "ready")
    print(f"start:   program first command {a_first:.0f} ms, all {len(PROGRAM_ROUTES)} routes "
          f"ready {a_ready:.0f} ms; floor first command {f_first:.0f} ms, welcome ready "
          f"{f_ready:.0f} ms; ratio {a_first / f_first:.2f}x (target {TARGET_START:.2f}x)")
    firsts = lambda runs: ", ".join(f"{r['first']:.0f}" for r in runs)
    print(f"  runs:    program {firsts(app_runs)}; floor {firsts(floor_runs)}")
    print_split(app_runs, floor_runs)
    if memory:
        print_memory("PSS", [r["pss"] for r in app_runs], [r["pss"] for r in floor_runs])
        if all(r["quiet"] for r in app_runs + floor_runs):
            print_memory("PSS as on a quiet machine (shared only with the tree and the X server)",
                         [r["quiet"] for r in app_runs], [r["quiet"] for r in floor_runs])
        print_mappings(app_runs, floor_runs)
    return a_first / f_first


def print_mappings(app_runs, floor_runs, count=12):
    """Where the local web process's PSS goes beyond the floor's web process, by mapping."""
    def medians(runs, kinds):
        totals = [sum((r["mappings"].get(k, collections.Counter()) for k in kinds),
                      collections.Counter()) for r in runs]
        names = set().union(*totals)
        return {n: statistics.median(t.get(n, 0) for t in totals) for n in names}
    local, floor = medians(app_runs, ("local",)), medians(floor_runs, ("local", "main"))
    names = sorted(set(local) | set(floor), key=lambda n: floor.get(n, 0) - local.get(n, 0))
    print(f"  local web process over the floor's, PSS by mapping (MB; program - floor), "
          f"the {count} largest:")
    print("    " + "; ".join(f"{n} {mb(local.get(n, 0)):.1f} - {mb(floor.get(n, 0)):.1f}"
                             for n in names[:count]))


def main():
    app = os.path.join(BUILD, "bin", "tarova-didi")
    floor = os.path.join(BUILD, "bench", "bare_webview")
    dist = os.path.join(BUILD, "pages-dist")
    bootstrap = os.path.join(ROOT, "src", "platform", "js", "bootstrap.js")
    for path in (app, floor, dist):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the e2e preset first")
    modes = os.environ.get("MODES", "all,2").split(",")
    home = tempfile.mkdtemp(prefix="bench-home-")
    standin = start_standin()
    ratios = {}
    try:
        if "all" in modes:
            ratios["all CPUs"] = run_mode("all CPUs", None, True, app, floor, dist, bootstrap,
                                          home)
        if "2" in modes:
            ratios["two CPUs"] = run_mode("two CPUs", pinned_set(), False, app, floor, dist,
                                          bootstrap, home)
    finally:
        if standin:
            standin.terminate()
        end_leftovers(home)
        shutil.rmtree(home, ignore_errors=True)
    print("start ratios: " + "; ".join(f"{k} {v:.2f}x" for k, v in ratios.items()) +
          f" (target {TARGET_START:.2f}x)")


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def step_medians(runs, source, key):
    """{step: median ms} of one window (native steps by label) or page (by route)."""
    steps = NATIVE_STEPS if source == "steps" else (*PAGE_STEPS, "paint")
    return {step: median_of([r[source].get(key, {}).get(step) for r in runs]) for step in steps}


def print_split(app_runs, floor_runs):
    """Where the start went: each window's steps, and the CPU of each process."""
    show = lambda v: "-" if v is None else f"{v:.0f}"
    steps = (*NATIVE_STEPS, *PAGE_STEPS, "paint")
    print("  where it went, ms since exec (native: window built, load started, committed, finished;"
          " page: document fetched, shell script fetched, compiled and run, rendered, first paint):")
    print("    " + f"{'window':22}" + "".join(f"{s:>10}" for s in steps))
    for route, label in WINDOWS.items():
        row = {**step_medians(app_runs, "steps", label), **step_medians(app_runs, "pages", route)}
        print("    " + f"{label:22}" + "".join(f"{show(row[s]):>10}" for s in steps))
    floor = step_medians(floor_runs, "pages", "/welcome")
    print("    " + f"{'floor welcome':22}" + "".join(f"{show(floor.get(s)):>10}" for s in steps))
    for moment in ("cpu_first", "cpu_ready"):
        when = "first command" if moment == "cpu_first" else "all routes ready"
        a = {k: median_of([r[moment][k] for r in app_runs]) for k in KINDS}
        f = {k: median_of([r[moment][k] for r in floor_runs]) for k in KINDS}
        print(f"  CPU ms up to {when}: program {show(a['program'])}, local web process "
              f"{show(a['local'])}, main's {show(a['main'])}, network {show(a['network'])}; floor "
              f"program {show(f['program'])}, web process {show(f['local'] + f['main'])}, "
              f"network {show(f['network'])}")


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
    whole = a["sum"] + a["main"]
    print(f"  whole program, main's web process with the service's page included: "
          f"{mb(whole):.0f} ({whole / f['sum']:.2f}x the floor)")


if __name__ == "__main__":
    main()
