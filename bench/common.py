"""What the benchmark scripts share: an Xvfb of their own, the environment the program runs in,
running a child for its one line of figures, the machine's CPU contention, percentiles."""
import math
import os
import subprocess
import sys
import tempfile


def percentile(values, q):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    return ordered[min(len(ordered) - 1, max(0, math.ceil(q * len(ordered)) - 1))]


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


def start_xvfb(width=1920, height=1080):
    """An Xvfb on the first free display, which it names itself: (process, ":N")."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp",
                             "-screen", "0", f"{width}x{height}x24"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, f":{number}"


def program_env(display, home, **more):
    """The environment of a program under test: its own home and runtime folders on `display`.
    The DMA-BUF renderer is off, as the run script has it: under Xvfb it costs memory and can
    bring the shared web process down."""
    return dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                XDG_RUNTIME_DIR=home, WEBKIT_DISABLE_DMABUF_RENDERER="1", LANG="en_US.UTF-8",
                **more)


def report_line(cmd, env, timeout_s, is_report):
    """Runs `cmd` to its end (killed after `timeout_s`) and returns the first line of its standard
    output that `is_report` accepts; exits with the tail of its standard error when none does."""
    with tempfile.TemporaryFile(mode="w+") as err:
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=err, text=True,
                                start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=timeout_s)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            out, _ = proc.communicate()
        err.seek(0)
        errors = err.read()
    for line in out.splitlines():
        if is_report(line):
            return line
    sys.exit(f"no figures from {os.path.basename(cmd[0])} (exit {proc.returncode}):\n"
             + errors[-2000:])
