#!/usr/bin/env node
// Runs the e2e test files, several at once where the machine allows it.
//
// A test file holds the stand-in on its fixed loopback addresses and ports and starts X servers of
// its own, so two files only run side by side when each has a network namespace (its own loopback,
// and its own abstract X and bus sockets) and a mount namespace with a private /tmp/.X11-unix. Where
// namespaces cannot be made (not root, or unshare refused), the files run one at a time as they are.
//
// The mount namespace also gets a private /var/lib/xkb: an X server run as root compiles its keymap
// into a file there named for its display number, and files side by side all start at the same
// number, so two servers starting together would read each other's half-written keymap and end
// ("XKB: Failed to compile keymap").
//
// A file whose waits are too tight to share the cores says so on a line of its own,
// `// e2e-run: alone`; such files run after the others, one at a time. A file that takes far
// longer than the others says `// e2e-run: long` and starts first.
//
// Usage: node e2e/run.mjs [file-or-dir ...]     (default: every test file under e2e/)
// TAROVA_E2E_JOBS=N sets how many files run at once (default: the usable cores).
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { whenEnded } from './lib/process.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const TESTS_DIR = resolve(HERE, '..');

// The names that `node --test DIR` takes for test files.
const TEST_FILE = /(^|[-_.])test\.[cm]?js$|^test-.+\.[cm]?js$/;

function testFilesUnder(path) {
  if (!statSync(path).isDirectory()) return [path];
  const files = [];
  for (const entry of readdirSync(path, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const full = join(path, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules') files.push(...testFilesUnder(full));
    } else if (TEST_FILE.test(entry.name)) {
      files.push(full);
    }
  }
  return files;
}

// The mark a file carries on a line of its own, or undefined: `// e2e-run: alone` (its waits are
// too tight to share the cores: it runs after the others, by itself) or `// e2e-run: long` (it
// takes several times as long as most: it starts first, so the others run beside it instead of
// leaving it running alone at the end).
const markOf = (file) => /^\/\/ e2e-run: (alone|long)$/m.exec(readFileSync(file, 'utf8'))?.[1];

// The command that runs one file in namespaces of its own, or null where they cannot be made.
function isolatedCommand() {
  const setup = [
    'mkdir -p /tmp/.X11-unix /var/lib/xkb',
    'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix',
    'mount -t tmpfs -o mode=755 tmpfs /var/lib/xkb',
    'ip link set lo up',
  ].join(' && ');
  const probe = spawnSync('unshare', ['-n', '-m', 'sh', '-c', setup], { stdio: 'ignore' });
  if (probe.status !== 0) return null;
  return (args) => ['unshare', ['-n', '-m', 'sh', '-c', `${setup} && exec "$@"`, 'e2e-file', ...args]];
}

function jobCount(isolated) {
  if (!isolated) return 1;
  const asked = Number.parseInt(process.env.TAROVA_E2E_JOBS ?? '', 10);
  // Past four files at once the start-up waits of the heavier files (a web process each for ten
  // pages) run out on a loaded machine, even with cores to spare.
  return asked > 0 ? asked : Math.min(availableParallelism(), 4);
}

// Totals of a TAP stream: "# pass 3" and the like at its end.
function tapTotals(text) {
  const totals = {};
  for (const match of text.matchAll(/^# (tests|pass|fail|cancelled|skipped|todo) (\d+)$/gm)) {
    totals[match[1]] = Number(match[2]);
  }
  return totals;
}

const running = new Set();
const runningFiles = new Map(); // file -> when it started

// A file gets this long in all (TAROVA_E2E_FILE_TIMEOUT_S): the longest takes about seven minutes
// on a slow two-core machine. A file that hangs is ended and reported as failed, instead of
// holding the run until CI's own limit ends everything with nothing said about where it stood.
// (`node --test --test-timeout` would not do per test: given to the runner, it bounds the file.)
const FILE_TIMEOUT_S = Number.parseInt(process.env.TAROVA_E2E_FILE_TIMEOUT_S ?? '', 10) || 1200;

function signalGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // already gone
  }
}

function runFile(file, wrap) {
  // --test-force-exit: a file whose tests are done ends, even where something it opened (a
  // socket, a timer) would keep it waiting.
  const nodeArgs = [process.execPath, '--test', '--test-force-exit', '--test-reporter=tap', file];
  const [command, args] = wrap ? wrap(nodeArgs) : [nodeArgs[0], nodeArgs.slice(1)];
  const started = Date.now();
  runningFiles.set(file, started);
  return new Promise((resolvePromise) => {
    const child = spawn(command, args, { cwd: TESTS_DIR, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    running.add(child);
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      chunks.push(Buffer.from(`# e2e-run: ${relative(TESTS_DIR, file)} still running after ${FILE_TIMEOUT_S} s: ended\n`));
      signalGroup(child, 'SIGTERM');
      setTimeout(() => signalGroup(child, 'SIGKILL'), 5000).unref();
    }, FILE_TIMEOUT_S * 1000);
    // The file is done when its process ends. Whatever it left in its group goes with it, and its
    // output is taken as it stands a moment later: a daemon that outlived the file while holding
    // the pipes would otherwise keep the file from ever being reported.
    child.once('exit', () => {
      clearTimeout(timer);
      signalGroup(child, 'SIGKILL');
    });
    whenEnded(child, 2000, (code, signal) => {
      running.delete(child);
      runningFiles.delete(file);
      const output = Buffer.concat(chunks).toString();
      const failed = timedOut ? 'timed out' : null;
      resolvePromise({ file, code: timedOut ? 1 : code, signal, failed, output, seconds: (Date.now() - started) / 1000, totals: tapTotals(output) });
    });
  });
}

function stopAll(signal) {
  for (const child of running) {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // already gone
    }
  }
}

async function main() {
  const targets = process.argv.slice(2);
  const files = (targets.length > 0 ? targets.map((t) => resolve(t)) : [HERE]).flatMap(testFilesUnder);
  if (files.length === 0) {
    console.error('no e2e test files found');
    return 1;
  }
  const wrap = isolatedCommand();
  const jobs = Math.min(jobCount(wrap), files.length);
  console.log(`# ${files.length} files, ${jobs} at a time${wrap ? ', each in namespaces of its own' : ''}`);

  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      stopAll('SIGTERM');
      process.exit(1);
    });
  }

  const results = [];
  const worker = (queue) => async () => {
    while (queue.length > 0) {
      const result = await runFile(queue.shift(), wrap);
      results.push(result);
      const ok = result.code === 0;
      const name = relative(TESTS_DIR, result.file);
      process.stdout.write(`# ---- ${name}\n${result.output}`);
      console.log(`# ==== ${name}: ${ok ? 'ok' : `FAILED${result.failed ? ` (${result.failed})` : ''}`} in ${result.seconds.toFixed(1)} s`);
    }
  };
  const began = Date.now();
  // Where the run stands, now and then: the files' own output shows only when each one ends.
  const heartbeat = setInterval(() => {
    const now = Date.now();
    const list = [...runningFiles].map(([file, since]) => `${relative(TESTS_DIR, file)} (${Math.round((now - since) / 1000)} s)`);
    console.log(`# e2e-run: ${Math.round((now - began) / 1000)} s in, ${results.length} of ${files.length} files done; running: ${list.join(', ')}`);
  }, 300000);
  heartbeat.unref();
  const marks = new Map(files.map((file) => [file, markOf(file)]));
  const isLong = (file) => Number(marks.get(file) === 'long');
  const shared = files.filter((file) => marks.get(file) !== 'alone');
  shared.sort((a, b) => isLong(b) - isLong(a));
  await Promise.all(Array.from({ length: jobs }, worker(shared)));
  await worker(files.filter((file) => marks.get(file) === 'alone'))();

  clearInterval(heartbeat);
  const sum = (key) => results.reduce((total, r) => total + (r.totals[key] ?? 0), 0);
  const failed = results.filter((r) => r.code !== 0);
  console.log(`# e2e: ${results.length} files in ${((Date.now() - began) / 1000).toFixed(1)} s; tests ${sum('tests')}, ` +
    `pass ${sum('pass')}, fail ${sum('fail')}, cancelled ${sum('cancelled')}, skipped ${sum('skipped')}, todo ${sum('todo')}`);
  for (const r of failed) console.log(`# failed: ${relative(TESTS_DIR, r.file)} (${r.failed ?? r.signal ?? `exit ${r.code}`})`);
  return failed.length > 0 ? 1 : 0;
}

process.exitCode = await main();
