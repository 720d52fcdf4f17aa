#!/usr/bin/env python3
"""Copy-gesture benchmark: prints figures, not a verdict.

Measures, under its own Xvfb, the time from the XTest event of the gesture's second C press to
  - "program": the text arriving in the main window's page (the stand-in's login page, listening
    for "onTextTranslationRequest"): the key listener, the main loop, the clipboard read from
    another client (tests/probe/clipboard_owner), the events to the page;
  - "floor": the same XTest event reaching a bare record-extension listener's callback
    (bench/gesture_keys floor), run before and after the program.
Both clocks are the machine's wall clock; the page's is read with performance.now(), which the
engine coarsens (about 1 ms). Prints p50 and p95 of each, the ratio, and the target.

The e2e build points at the stand-in on fixed loopback addresses: run it in a network namespace of
its own, for example

  unshare -n bash -c 'ip link set lo up; TAROVA_BUILD=build/e2e GESTURES=200 bench/gesture.py'
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from common import percentile, program_env, start_xvfb

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("TAROVA_BUILD", os.path.join(ROOT, "build", "e2e"))
GESTURES = int(os.environ.get("GESTURES", "200"))
CONTROL = "http://127.0.0.9:18099"
TARGET_P95_MS = 30.0

LISTEN = """(() => {
  window.__arrivals = [];
  return window.__DIDI__.event
    .listen('onTextTranslationRequest', (e) => window.__arrivals.push([e.payload, performance.timeOrigin + performance.now()]))
    .then(() => 'listening');
})()"""


def control(method, path, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(CONTROL + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            return json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as error:
        if error.code == 408:
            sys.exit(f"the stand-in waited in vain: {path}")
        raise


def wait_report(timeout_ms=30000, **filters):
    query = urllib.parse.urlencode({"of": "reports", "count": 1, "timeout": timeout_ms, **filters})
    return control("GET", f"/__control/wait?{query}", timeout=timeout_ms / 1000 + 5)[0]


def page_eval(expression, step_id):
    since = control("GET", "/__control/mark")["seq"]
    control("POST", "/__control/queue",
            {"host": "web", "target": "/login", "steps": [{"eval": expression, "id": step_id}]})
    result = wait_report(channel="/login", kind="result", id=step_id, since=since)
    if not result.get("ok"):
        sys.exit(f"page step {step_id} failed: {result.get('error')}")
    return result["value"]


def start_standin(env):
    proc = subprocess.Popen(["node", os.path.join(ROOT, "tests", "standin", "server.mjs")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            start_new_session=True)
    for line in proc.stdout:
        if line.startswith("STANDIN_READY"):
            return proc
    sys.exit("the stand-in did not start (are the loopback addresses free? see the docstring)")


def copy(text, env, owner_tool):
    """Puts `text` on the clipboard as a copying application does (tests/probe/clipboard_owner)."""
    proc = subprocess.Popen([owner_tool, text], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    if proc.stdout.readline().strip() != "owned":
        sys.exit(f"the clipboard owner did not take the clipboard for {text}")
    return proc


def focus_window(env):
    """XTest keys go to the focused window, and a focused web view would copy its own empty
    selection: a client that ignores Ctrl+C takes the focus before each gesture."""
    proc = subprocess.Popen(["xmessage", "-title", "bench-focus", "keys land here"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    found = subprocess.run(["xdotool", "search", "--sync", "--name", "^bench-focus$"], env=env,
                           capture_output=True, text=True, timeout=20).stdout.split()
    return proc, found[0]


def floor_run(keys, env, count):
    out = subprocess.run([keys, "floor", str(count), "60"], env=env, capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        sys.exit(f"floor failed: {out.stderr}")
    return [int(line) / 1000.0 for line in out.stdout.split()]


def main_window_shown(pid, env):
    """Whether the app's window with the role "main" is mapped: the gesture goes to the mini window
    otherwise."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--all", "--pid", str(pid), "--name", ".*"],
                           env=env, capture_output=True, text=True, timeout=20).stdout.split()
    for window in found:
        role = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], env=env,
                              capture_output=True, text=True, timeout=20).stdout
        if role.strip().endswith('"main"'):
            return True
    return False


def program_run(app, keys, owner_tool, env):
    proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    helpers = []
    try:
        wait_report(channel="/login", kind="ready", timeout_ms=60000)
        deadline = time.monotonic() + 30
        while not main_window_shown(proc.pid, env):
            if time.monotonic() > deadline:
                sys.exit("the main window did not come up")
            time.sleep(0.2)
        page_eval(LISTEN, "listen")
        focus, window = focus_window(env)
        helpers.append(focus)
        sent = {}
        for i in range(GESTURES):
            text = f"bench-{i}"
            helpers.append(copy(text, env, owner_tool))
            out = subprocess.run([keys, "send", window], env=env, capture_output=True, text=True, timeout=20)
            sent[text] = int(out.stdout) / 1000.0
            time.sleep(0.05)
        time.sleep(1.0)
        arrivals = json.loads(page_eval("JSON.stringify(window.__arrivals)", "arrivals"))
    finally:
        os.killpg(proc.pid, 9)
        proc.wait()
        for helper in helpers:
            helper.kill()
            helper.wait()
    arrived = {payload: at for payload, at in arrivals}
    latencies = [arrived[text] - at for text, at in sent.items() if text in arrived]
    return latencies, len(sent) - len(latencies)


def describe(name, values):
    return (f"{name + ':':9} p50 {statistics.median(values):6.2f} ms   p95 {percentile(values, 0.95):6.2f} ms"
            f"   (n={len(values)}, max {max(values):.2f} ms)")


def main():
    app = os.path.join(BUILD, "bin", "tarova-didi")
    keys = os.path.join(BUILD, "bench", "gesture_keys")
    owner_tool = os.path.join(BUILD, "bin", "clipboard_owner")
    for path in (app, keys, owner_tool):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the e2e preset first (TAROVA_BUILD names the build folder)")
    for tool in ("xdotool", "xprop", "xmessage", "node"):
        if not shutil.which(tool):
            sys.exit(f"missing {tool}")
    xvfb, display = start_xvfb()
    home = tempfile.mkdtemp(prefix="bench-home-")
    env = program_env(display, home, XDG_CONFIG_HOME=os.path.join(home, "config"))
    standin = start_standin(env)
    started = time.monotonic()
    try:
        floor = floor_run(keys, env, GESTURES // 2)
        program, missed = program_run(app, keys, owner_tool, env)
        floor += floor_run(keys, env, GESTURES - GESTURES // 2)
    finally:
        os.killpg(standin.pid, 9)
        standin.wait()
        xvfb.kill()
        shutil.rmtree(home, ignore_errors=True)
    print(f"copy gesture, {GESTURES} gestures each, {time.monotonic() - started:.0f} s; load average "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
    print("from the XTest event of the second C press to")
    print(describe("program", program) + "   the text in the main window's page")
    print(describe("floor", floor) + "   a bare key listener's callback")
    if missed:
        print(f"program: {missed} gesture(s) never reached the page")
    p95 = percentile(program, 0.95)
    print(f"program p95 {p95:.2f} ms against the target of {TARGET_P95_MS:.0f} ms "
          f"({p95 / TARGET_P95_MS:.2f}x); p50 {statistics.median(program) - statistics.median(floor):.2f} ms "
          f"above the floor's")


if __name__ == "__main__":
    main()
