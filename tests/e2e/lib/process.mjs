// Child processes for the e2e tests: each in its own process group, its output kept line by line, and
// all of them killed when the test process ends, however it ends.
import { spawn, execFile } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import readline from 'node:readline';

const MAX_LINES = 50000;
const MAX_LINE_CHARS = 20000;
const SETPRIV = '/usr/bin/setpriv';

const running = new Set();
let exitHookInstalled = false;

function installExitHook() {
  if (exitHookInstalled) return;
  exitHookInstalled = true;
  process.on('exit', () => {
    for (const child of running) child.killNow('SIGKILL');
  });
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(signal, () => {
      for (const child of running) child.killNow('SIGKILL');
      process.kill(process.pid, signal);
    });
  }
}

/** Every pid below `pid` in the process tree, read from /proc. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const ppid = Number(fields[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const found = [];
  const stack = [...(children.get(pid) ?? [])];
  while (stack.length > 0) {
    const next = stack.pop();
    found.push(next);
    stack.push(...(children.get(next) ?? []));
  }
  return found;
}

/**
 * The threads of process `pid` as /proc has them now: [{ tid, name, state, syscall }], with `state` the
 * one-letter scheduler state ("R", "S", "D", ...) and `syscall` the number of the system call that a
 * blocked thread is in, or null while it runs (or when /proc does not tell). A thread that ends while
 * it is read is left out.
 */
export function threadsOf(pid) {
  const threads = [];
  for (const entry of readdirSync(`/proc/${pid}/task`)) {
    const dir = `/proc/${pid}/task/${entry}`;
    let stat;
    let name;
    let call;
    try {
      stat = readFileSync(`${dir}/stat`, 'utf8');
      name = readFileSync(`${dir}/comm`, 'utf8').replace(/\n$/, '');
    } catch {
      continue;
    }
    try {
      call = readFileSync(`${dir}/syscall`, 'utf8').split(' ')[0];
    } catch {
      call = '';
    }
    const state = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
    threads.push({ tid: Number(entry), name, state, syscall: /^\d+$/.test(call) ? Number(call) : null });
  }
  return threads;
}

function trySignal(target, signal) {
  try {
    process.kill(target, signal);
    return true;
  } catch {
    return false;
  }
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * Calls `ended(code, signal)` once `child` has exited and its output is read: when its pipes close,
 * or `graceMs` after the exit if something it started still holds them (their rest is dropped).
 */
export function whenEnded(child, graceMs, ended) {
  child.once('exit', (code, signal) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      child.stdout.destroy();
      child.stderr.destroy();
      ended(code, signal);
    };
    child.once('close', finish);
    setTimeout(finish, graceMs);
  });
}

export class ManagedProcess {
  /**
   * @param {string} command
   * @param {string[]} args
   * @param {{name?: string, env?: object, cwd?: string, extraFds?: number}} options
   */
  constructor(command, args, { name = command, env = process.env, cwd, extraFds = 0 } = {}) {
    installExitHook();
    this.name = name;
    this.lines = [];
    this.lineWaiters = new Set();
    this.exitInfo = null;
    const stdio = ['ignore', 'pipe', 'pipe', ...Array(extraFds).fill('pipe')];
    // setpriv makes the kernel kill the child if this process dies without running its exit hooks.
    const [file, argv] = existsSync(SETPRIV)
      ? [SETPRIV, ['--pdeathsig', 'KILL', '--', command, ...args]]
      : [command, args];
    this.child = spawn(file, argv, { env, cwd, stdio, detached: true });
    this.pid = this.child.pid;
    this.spawned = new Promise((resolve, reject) => {
      this.child.once('spawn', resolve);
      this.child.once('error', reject);
    });
    this.spawned.catch(() => {});
    this.exited = new Promise((resolve) => {
      // Ended means the process ended. Its output is read to the end first, but a daemon it
      // started can hold the pipes for as long as it lives, so past a moment the rest is dropped.
      whenEnded(this.child, 1500, (code, signal) => {
        running.delete(this);
        this.exitInfo = { code, signal };
        for (const waiter of this.lineWaiters) waiter.onExit();
        resolve(this.exitInfo);
      });
      this.child.once('error', (error) => {
        running.delete(this);
        this.exitInfo = { code: null, signal: null, error };
        for (const waiter of this.lineWaiters) waiter.onExit();
        resolve(this.exitInfo);
      });
    });
    running.add(this);
    this.collect(this.child.stdout, 'stdout');
    this.collect(this.child.stderr, 'stderr');
  }

  collect(stream, name) {
    readline.createInterface({ input: stream, crlfDelay: Infinity }).on('line', (text) => {
      const line = { stream: name, text: text.slice(0, MAX_LINE_CHARS), time: Date.now() };
      if (this.lines.length < MAX_LINES) this.lines.push(line);
      for (const waiter of this.lineWaiters) waiter.onLine(line, this.lines.length - 1);
    });
  }

  get running() {
    return this.exitInfo === null;
  }

  /** The number of lines so far; pass it as `after` to wait only for lines that come later. */
  mark() {
    return this.lines.length;
  }

  stdoutLines() {
    return this.lines.filter((l) => l.stream === 'stdout').map((l) => l.text);
  }

  stderrLines() {
    return this.lines.filter((l) => l.stream === 'stderr').map((l) => l.text);
  }

  /**
   * Resolves with { text, match, index } for the first line (at or after `after`) on `stream`
   * ("stdout", "stderr" or "any") that matches `pattern`; rejects on time-out or when the process ends.
   */
  waitForLine(pattern, { timeoutMs = 10000, stream = 'stdout', after = 0 } = {}) {
    const regex = pattern instanceof RegExp ? pattern : new RegExp(pattern);
    const accepts = (line) => stream === 'any' || line.stream === stream;
    for (let i = after; i < this.lines.length; i += 1) {
      const line = this.lines[i];
      const match = accepts(line) && regex.exec(line.text);
      if (match) return Promise.resolve({ text: line.text, match, index: i });
    }
    return new Promise((resolve, reject) => {
      const tail = () =>
        this.lines
          .slice(-15)
          .map((l) => `  [${l.stream}] ${l.text}`)
          .join('\n');
      const waiter = {
        onLine: (line, index) => {
          const match = index >= after && accepts(line) && regex.exec(line.text);
          if (!match) return;
          finish();
          resolve({ text: line.text, match, index });
        },
        onExit: () => {
          finish();
          reject(new Error(`${this.name} ended (${JSON.stringify(this.exitInfo)}) before a line matched ${regex}\n${tail()}`));
        },
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`no ${stream} line of ${this.name} matched ${regex} within ${timeoutMs} ms\n${tail()}`));
      }, timeoutMs);
      const finish = () => {
        clearTimeout(timer);
        this.lineWaiters.delete(waiter);
      };
      this.lineWaiters.add(waiter);
      if (!this.running) waiter.onExit();
    });
  }

  /** Sends `signal` to the process group and to every descendant that left it. */
  killNow(signal) {
    if (!this.pid) return;
    let below = [];
    try {
      below = descendants(this.pid);
    } catch {
      below = [];
    }
    trySignal(-this.pid, signal);
    for (const pid of below) trySignal(pid, signal);
  }

  /** Ends the process and its descendants: `signal` first, SIGKILL after `timeoutMs`. */
  async stop({ signal = 'SIGTERM', timeoutMs = 5000 } = {}) {
    if (!this.running) {
      this.killNow('SIGKILL'); // leftovers of a group whose leader is gone
      return this.exitInfo;
    }
    const below = descendants(this.pid);
    this.killNow(signal);
    const ended = await Promise.race([this.exited.then(() => true), delay(timeoutMs).then(() => false)]);
    if (!ended) this.killNow('SIGKILL');
    for (const pid of below) trySignal(pid, 'SIGKILL');
    trySignal(-this.pid, 'SIGKILL');
    return this.exited;
  }
}

/** Starts a managed process. */
export function startProcess(command, args = [], options = {}) {
  return new ManagedProcess(command, args, options);
}

/** Stops every managed process still running. */
export async function stopAllProcesses() {
  await Promise.all([...running].map((child) => child.stop({ timeoutMs: 3000 })));
}

/**
 * Runs a short command to its end (no shell), bounded by timeoutMs; resolves with { stdout, stderr }
 * and rejects with the command's output on failure.
 */
export function run(command, args, { env = process.env, timeoutMs = 15000, encoding = 'utf8', input } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(
      command,
      args,
      { env, timeout: timeoutMs, killSignal: 'SIGKILL', maxBuffer: 64 * 1024 * 1024, encoding },
      (error, stdout, stderr) => {
        if (error) {
          error.message = `${command} ${args.join(' ')}: ${error.message}\n${stderr}`;
          error.stdout = stdout;
          error.stderr = stderr;
          reject(error);
        } else resolve({ stdout, stderr });
      },
    );
    child.stdin.end(input);
  });
}

/** Polls `probe` until it returns something truthy; rejects after timeoutMs with `what` in the message. */
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 100, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const reason = lastError ? ` (last error: ${lastError.message})` : '';
      throw new Error(`waited ${timeoutMs} ms for ${what}${reason}`);
    }
    await delay(intervalMs);
  }
}
