#!/usr/bin/env python3
"""Command bridge benchmark: prints figures, not a verdict.

Runs, under its own Xvfb, the same page (bench/bridge/page) in
  - bench/bridge_bench: the real framework; the page calls a command answered at once, through the
    program's dispatcher ("program") and, for comparison, answered before it ("framework");
  - bench/bare_webview bridge: a bare WebKitGTK view whose ipc: handler answers at once without
    reading the call ("floor"), and a script-message handler with reply ("script-message").
For each it prints sequential calls/s with the median and 99th-percentile round trip, and the time
and rate of 1000 calls made at once; then the program's ratios against the floor and the targets.

The page's clock is rounded to whole milliseconds by the engine, so round-trip latencies come from
the hosts' own clocks: the time between the arrivals of two successive calls of a sequential block
is one full round trip. The page-clock figures are printed beside them for reference.

The hosts run one after the other, RUNS times each, and the figures are pooled; the ratios are also
given run by run against the floor run beside each. The figures move with the machine's load (the
first line says how often some task was kept waiting for a CPU): on a shared machine, take more
runs.

  TAROVA_BUILD=build-dir RUNS=5 bench/bridge.py
  build-dir/bench/bridge_bench --sequential=0 --rounds=40   # one kind of call alone, to profile
"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

from common import cpu_stall_us, percentile, program_env, report_line, start_xvfb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TAROVA_BUILD", os.path.join(ROOT, "build", "e2e"))
RUNS = int(os.environ.get("RUNS", "5"))
TIMEOUT_S = 240

TARGET_MEDIAN = 1.2
TARGET_P99 = 1.5
TARGET_PARALLEL_RATE = 15000


def run_host(cmd, env):
    return json.loads(report_line(cmd, env, TIMEOUT_S,
                                  lambda line: line.startswith("{") and '"page"' in line))


def native_round_trips(result, arrivals):
    """Round trips in ms from the host's arrival times within each sequential block."""
    if arrivals is None or len(arrivals) != result["calls"]:
        return None  # the host saw other calls than the page made: its times cannot be matched
    trips = []
    for first, end in result["sequentialBlocks"]:
        trips.extend((arrivals[i + 1] - arrivals[i]) / 1000.0 for i in range(first, end - 1))
    return trips


class Figures:
    """One target's figures, pooled over the runs."""

    def __init__(self):
        self.trips, self.page_latency_median, self.page_latency_p99 = [], [], []
        self.sequential_rates, self.rounds, self.run_rates, self.errors = [], [], [], []
        self.native = True

    def add(self, result, arrivals):
        if "error" in result:
            self.errors.append(result["error"])
            return
        seq = result["sequential"]
        self.sequential_rates.append(seq["callsPerSec"])
        self.page_latency_median.append(seq["medianMs"])
        self.page_latency_p99.append(seq["p99Ms"])
        self.rounds.extend(result["parallel"]["roundsMs"])
        self.run_rates.append(result["parallel"]["callsPerSec"])
        self.parallel_calls = result["parallel"]["calls"]
        trips = native_round_trips(result, arrivals)
        if trips is None:
            self.native = False
        else:
            self.trips.extend(trips)

    @property
    def ok(self):
        return not self.errors and self.sequential_rates

    def median(self):
        return statistics.median(self.trips) if self.native else float("nan")

    def p99(self):
        return percentile(self.trips, 0.99) if self.native else float("nan")

    def sequential_rate(self):
        return statistics.median(self.sequential_rates)

    def parallel_ms(self):
        return statistics.median(self.rounds)

    def parallel_rate(self):
        return self.parallel_calls * 1000.0 / self.parallel_ms()


def collect(reports):
    figures, steps = {}, set()
    for report in reports:
        page = report["page"] or {}
        steps.add(page.get("timerStepMs"))
        for name, result in page.get("results", {}).items():
            figures.setdefault(name, Figures()).add(result, report["arrivalsUs"].get(name))
    return figures, steps


def print_figures(figures, steps):
    print(f"{'':15} {'sequential':>10} {'median':>9} {'p99':>9} {'parallel-1000':>14} {'':>9}"
          f"   page clock: median / p99")
    print(f"{'':15} {'calls/s':>10} {'ms':>9} {'ms':>9} {'total ms':>14} {'calls/s':>9}")
    for name in ("program", "framework", "floor", "script-message"):
        f = figures.get(name)
        if f is None:
            continue
        if not f.ok:
            print(f"{name + ':':15} not measured: {'; '.join(f.errors) or 'no result'}")
            continue
        print(f"{name + ':':15} {f.sequential_rate():10.0f} {f.median():9.3f} {f.p99():9.3f} "
              f"{f.parallel_ms():14.1f} {f.parallel_rate():9.0f}"
              f"   {statistics.median(f.page_latency_median):.0f} / "
              f"{statistics.median(f.page_latency_p99):.0f} ms")
    step = ", ".join(f"{s:.3f}" for s in sorted(s for s in steps if s is not None))
    trips = len(figures["floor"].trips) if "floor" in figures else 0
    print(f"(latency: on the hosts' clocks, {trips} sequential round trips per target over the"
          f" runs; the page's clock steps by {step} ms)")
    print("parallel-1000 calls/s in each run (median of its rounds):")
    for name in ("program", "framework", "floor", "script-message"):
        f = figures.get(name)
        if f is not None and f.ok:
            print(f"  {name + ':':15} " + " ".join(f"{r:6.0f}" for r in f.run_rates))


def spread(values):
    ordered = sorted(values)
    return f"{statistics.median(ordered):.2f}x ({ordered[0]:.2f}-{ordered[-1]:.2f})"


def print_ratios(figures, pairs):
    program, floor = figures.get("program"), figures.get("floor")
    if not (program and floor and program.ok and floor.ok):
        print("ratios: not available (program or floor not measured)")
        return
    print("against the floor and the targets, all runs pooled:")
    for name in ("program", "framework"):
        f = figures.get(name)
        if not (f and f.ok):
            continue
        print(f"  {name + ':':11} median {f.median() / floor.median():.2f}x the floor (target "
              f"{TARGET_MEDIAN:.1f}x); p99 {f.p99() / floor.p99():.2f}x the floor's (target "
              f"{TARGET_P99:.1f}x); 1000 parallel at {f.parallel_rate():.0f} calls/s (target "
              f"{TARGET_PARALLEL_RATE}), {f.parallel_rate() / TARGET_PARALLEL_RATE:.2f}x")
    print(f"  {'floor:':11} 1000 parallel at {floor.parallel_rate():.0f} calls/s, "
          f"{floor.parallel_rate() / TARGET_PARALLEL_RATE:.2f}x the rate target")
    script = figures.get("script-message")
    if script and script.ok:
        print(f"  {'script-msg:':11} median {script.median() / floor.median():.2f}x the floor; "
              f"1000 parallel at {script.parallel_rate():.0f} calls/s, "
              f"{script.parallel_rate() / TARGET_PARALLEL_RATE:.2f}x the rate target")
    # Each run of the program beside the floor's run that followed it: a slow spell of the machine
    # then falls on both sides of one ratio.
    print("run by run, against the floor run beside it: median of the ratios (lowest-highest):")
    for name in ("program", "framework"):
        per_run = []
        for pair in pairs:
            f, fl = pair.get(name), pair.get("floor")
            if f and fl and f.ok and fl.ok:
                per_run.append((f.median() / fl.median(), f.p99() / fl.p99(),
                                f.parallel_rate() / fl.parallel_rate()))
        if per_run:
            print(f"  {name + ':':11} median {spread(r[0] for r in per_run)}; "
                  f"p99 {spread(r[1] for r in per_run)}; "
                  f"parallel rate {spread(r[2] for r in per_run)}")


def main():
    program = os.path.join(BUILD, "bench", "bridge_bench")
    floor = os.path.join(BUILD, "bench", "bare_webview")
    page = os.path.join(ROOT, "bench", "bridge", "page")
    bootstrap = os.path.join(ROOT, "src", "platform", "js", "bootstrap.js")
    for path in (program, floor):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build first (TAROVA_BUILD names the build folder)")
    stall_before, started = cpu_stall_us(), time.monotonic()
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="bench-home-")
    env = program_env(display, home)
    reports = []
    try:
        # The two hosts take turns, so a change in the machine's load falls on both.
        for _ in range(RUNS):
            reports.append(run_host([program], env))
            reports.append(run_host([floor, "bridge", page, bootstrap], env))
    finally:
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    stall_after, elapsed = cpu_stall_us(), time.monotonic() - started
    figures, steps = collect(reports)
    pairs = [collect(reports[i:i + 2])[0] for i in range(0, len(reports), 2)]
    contention = ""
    if stall_before is not None and stall_after is not None:
        waited = (stall_after - stall_before) / 1e6 / elapsed
        contention = f"; some task waited for a CPU {100 * waited:.0f}% of the time"
    print(f"command bridge, {RUNS} run(s) of each host, {elapsed:.0f} s; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs{contention}")
    print_figures(figures, steps)
    print_ratios(figures, pairs)


if __name__ == "__main__":
    main()
