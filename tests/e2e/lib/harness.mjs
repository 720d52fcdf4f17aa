// The e2e harness: X displays, the stand-in service, the app under a throwaway home, its windows read
// back from the X server, screenshots, and input through xdotool. Everything it starts is recorded and
// ended by cleanup(); a test file calls `after(cleanup)` once.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, isAbsolute, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { StandinClient } from '../../standin/client.mjs';
import { descendants, run, startProcess, waitFor } from './process.mjs';
import {
  dropWindowConnection,
  focusedWindow,
  holdsFocus,
  pointerPosition,
  readWindow,
  readWindows,
  windowConnection,
  windowManagerRunning,
} from './windows.mjs';
import { X11Client } from './x11.mjs';

export { run, waitFor, startProcess, descendants, threadsOf } from './process.mjs';
export { StandinClient, StandinError } from '../../standin/client.mjs';
export { buildEnvelope, parseEnvelope } from '../../standin/envelope.mjs';
export { X11Client } from './x11.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const TESTS_DIR = resolve(HERE, '..', '..');
const STANDIN_SERVER = join(TESTS_DIR, 'standin', 'server.mjs');
export const OUT_DIR = join(TESTS_DIR, 'e2e', 'out');
// The build under test and its program; scripts/test.sh names them, a developer's run finds them.
export const BUILD = process.env.TAROVA_BUILD ?? join(TESTS_DIR, '..', 'build', 'e2e');
export const BINARY = process.env.TAROVA_BINARY ?? join(BUILD, 'bin', 'tarova-didi');
// Two outputs' worth of framebuffer for the dummy driver; xrandr lays the monitors out.
export const XORG_DUMMY_CONFIG = join(HERE, 'xorg-dummy-two-monitors.conf');

// ---- what this test process started, ended in reverse order by cleanup() ----

const started = [];
const tempDirs = [];

function track(stop) {
  const entry = { stop, done: false, result: undefined };
  started.push(entry);
  return async (options) => {
    if (!entry.done) {
      entry.done = true;
      entry.result = await stop(options);
    }
    return entry.result;
  };
}

/** A fresh directory under the system temp dir, removed by cleanup(). */
export function makeTempDir(prefix = 'tarova-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

/**
 * This build installed as `version` under a fresh prefix, as a user's install is laid out: the update
 * gate offers an update only to a program that can install it. Resolves to { prefix, program }.
 */
export async function installBuild(version = '1.4.0') {
  const prefix = join(makeTempDir('tarova-prefix-'), 'tarova-didi');
  const { stdout } = await run(join(TESTS_DIR, '..', 'scripts', 'install-prefix.sh'), [BUILD, version, prefix]);
  return { prefix, program: stdout.trim() };
}

/** A path under tests/e2e/out/ (kept after the run, ignored by git) for screenshots and logs. */
export function artifactPath(name) {
  mkdirSync(OUT_DIR, { recursive: true });
  return join(OUT_DIR, name.replace(/[^A-Za-z0-9._-]/g, '_'));
}

/** Ends everything started through this module (apps, stand-ins, buses, X servers) and removes temp dirs. */
export async function cleanup() {
  const failures = [];
  for (const entry of started.splice(0).reverse()) {
    if (entry.done) continue;
    entry.done = true;
    try {
      await entry.stop();
    } catch (error) {
      failures.push(error);
    }
  }
  for (const dir of tempDirs.splice(0)) rmSync(dir, { recursive: true, force: true });
  if (failures.length > 0) throw new AggregateError(failures, 'cleanup failed');
}

// ---- X displays ----

function displayOf(target) {
  if (target && typeof target === 'object' && target.display) return target.display;
  if (typeof target === 'string') return target;
  if (process.env.DISPLAY) return process.env.DISPLAY;
  throw new Error('no display: pass { display } or start one with startXvfb()');
}

function xenv(display) {
  // A UTF-8 locale, so that the X tools take and print text as it is rather than as escapes.
  return { ...process.env, DISPLAY: displayOf(display), LC_ALL: 'C.UTF-8' };
}

async function readDisplayNumber(proc, fd, timeoutMs) {
  const stream = proc.child.stdio[fd];
  let text = '';
  return new Promise((resolvePromise, reject) => {
    const timer = setTimeout(() => reject(new Error(`${proc.name} named no display within ${timeoutMs} ms`)), timeoutMs);
    stream.on('data', (chunk) => {
      text += chunk.toString();
      const match = /^(\d+)\n/.exec(text);
      if (match) {
        clearTimeout(timer);
        resolvePromise(Number(match[1]));
      }
    });
    proc.exited.then((info) => {
      clearTimeout(timer);
      reject(new Error(`${proc.name} ended (${JSON.stringify(info)}):\n${proc.stderrLines().slice(-20).join('\n')}`));
    });
  });
}

// The server answers once a connection to it completes its setup; that connection is kept for
// reading windows. Stopping the server drops it: a later server may take the same number.
async function waitForServer(display, timeoutMs) {
  await waitFor(() => windowConnection(display).then(() => true), { timeoutMs, what: `the X server on ${display}` });
}

function stopServer(proc, display, timeoutMs) {
  if (display) dropWindowConnection(display);
  return proc.stop({ timeoutMs });
}

/** An X display started by this module; its methods are the module's functions bound to it. */
export class XDisplay {
  constructor({ kind, number, proc, width, height, stop }) {
    this.kind = kind;
    this.number = number;
    this.display = `:${number}`;
    this.process = proc;
    this.width = width;
    this.height = height;
    this.env = { DISPLAY: this.display };
    this.stop = stop;
  }

  listWindows(options = {}) {
    return listWindows({ ...options, display: this.display });
  }

  findWindow(label, options = {}) {
    return findWindow(label, { ...options, display: this.display });
  }

  waitForWindow(label, options = {}) {
    return waitForWindow(label, { ...options, display: this.display });
  }

  waitForWindowHidden(label, options = {}) {
    return waitForWindowHidden(label, { ...options, display: this.display });
  }

  waitForOtherWindow(which, options = {}) {
    return waitForOtherWindow(which, { ...options, display: this.display });
  }

  windowInfo(id) {
    return windowInfo(id, { display: this.display });
  }

  listMonitors() {
    return listMonitors({ display: this.display });
  }

  screenshot(target, file) {
    return screenshot(target, file, { display: this.display });
  }

  waitForScreenshot(target, file, accept, options = {}) {
    return waitForScreenshot(target, file, accept, { ...options, display: this.display });
  }

  closeWindow(target) {
    return closeWindow(target, { display: this.display });
  }

  wmClose(target) {
    return wmClose(target, { display: this.display });
  }

  key(keys, options = {}) {
    return key(keys, { ...options, display: this.display });
  }

  keyDown(keys, options = {}) {
    return keyDown(keys, { ...options, display: this.display });
  }

  keyUp(keys, options = {}) {
    return keyUp(keys, { ...options, display: this.display });
  }

  type(text, options = {}) {
    return type(text, { ...options, display: this.display });
  }

  click(options = {}) {
    return click({ ...options, display: this.display });
  }

  mouseMove(x, y, options = {}) {
    return mouseMove(x, y, { ...options, display: this.display });
  }

  pointerLocation() {
    return pointerLocation({ display: this.display });
  }

  waitForSteadyPicture(target, options = {}) {
    return waitForSteadyPicture(target, { ...options, display: this.display });
  }

  focusWindow(target) {
    return focusWindow(target, { display: this.display });
  }

  keyRedraws(keys, target, options = {}) {
    return keyRedraws(keys, target, { ...options, display: this.display });
  }

  keyOpensMenu(keys, options = {}) {
    return keyOpensMenu(keys, { ...options, display: this.display });
  }

  minimizeWindow(target) {
    return minimizeWindow(target, { display: this.display });
  }
}

/**
 * Starts Xvfb on a free display (-noreset, one screen of width x height x depth) and waits until it
 * answers. Extra server arguments (e.g. ['-extension', 'RECORD']) go in `args`.
 */
export async function startXvfb({ width = 1920, height = 1080, depth = 24, args = [], timeoutMs = 15000 } = {}) {
  const proc = startProcess(
    'Xvfb',
    ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x${depth}`, ...args],
    { name: 'Xvfb', extraFds: 1 },
  );
  let display;
  const stop = track(() => stopServer(proc, display, 3000));
  try {
    const number = await readDisplayNumber(proc, 3, timeoutMs);
    display = `:${number}`;
    await waitForServer(display, timeoutMs);
    return new XDisplay({ kind: 'xvfb', number, proc, width, height, stop });
  } catch (error) {
    await stop();
    throw error;
  }
}

const XORG_BINARIES = ['/usr/lib/xorg/Xorg', '/usr/bin/Xorg'];
const DUMMY_DRIVER = '/usr/lib/xorg/modules/drivers/dummy_drv.so';

/** Whether the two-monitor dummy Xorg can run here: { ok, reason }. Tests skip with the reason. */
export function xorgDummyAvailable({ config = XORG_DUMMY_CONFIG } = {}) {
  if (!XORG_BINARIES.some((f) => existsSync(f))) return { ok: false, reason: 'Xorg is not installed (xserver-xorg-core)' };
  if (!existsSync(DUMMY_DRIVER)) return { ok: false, reason: 'the dummy video driver is not installed (xserver-xorg-video-dummy)' };
  if (!existsSync(config)) return { ok: false, reason: `no Xorg config at ${config}` };
  if (process.getuid && process.getuid() !== 0) return { ok: false, reason: 'Xorg with its own config file needs root here' };
  return { ok: true };
}

export const TWO_MONITORS = [
  { output: 'DUMMY0', mode: '1920x1080', pos: '0x0' },
  { output: 'DUMMY1', mode: '1280x1024', pos: '1920x0' },
];

/**
 * Starts Xorg with the dummy driver and the given config, then lays out `monitors` with xrandr, so GDK
 * sees one monitor per output. Throws when xorgDummyAvailable() is not ok.
 */
export async function startXorgDummy({ config = XORG_DUMMY_CONFIG, monitors = TWO_MONITORS, args = [], timeoutMs = 30000 } = {}) {
  const available = xorgDummyAvailable({ config });
  if (!available.ok) throw new Error(`dummy Xorg unavailable: ${available.reason}`);
  const dir = makeTempDir('tarova-xorg-');
  const configCopy = join(dir, 'xorg.conf');
  copyFileSync(config, configCopy);
  mkdirSync(join(dir, 'conf.d'));
  const binary = XORG_BINARIES.find((f) => existsSync(f));
  const proc = startProcess(
    binary,
    ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-config', configCopy, '-configdir', join(dir, 'conf.d'),
      '-logfile', join(dir, 'Xorg.log'), ...args],
    { name: 'Xorg', extraFds: 1 },
  );
  let display;
  const stop = track(() => stopServer(proc, display, 5000));
  try {
    const number = await readDisplayNumber(proc, 3, timeoutMs);
    display = `:${number}`;
    await waitForServer(display, timeoutMs);
    for (const { output, mode, pos } of monitors) {
      await run('xrandr', ['--addmode', output, mode], { env: xenv(display) }).catch(() => {});
      await run('xrandr', ['--output', output, '--mode', mode, '--pos', pos], { env: xenv(display) });
    }
    const screen = await listMonitors({ display });
    const width = Math.max(...screen.map((m) => m.x + m.width));
    const height = Math.max(...screen.map((m) => m.y + m.height));
    return new XDisplay({ kind: 'xorg', number, proc, width, height, stop });
  } catch (error) {
    await stop();
    throw error;
  }
}

/** The monitors as xrandr reports them: [{ name, primary, x, y, width, height }]. */
export async function listMonitors({ display } = {}) {
  const { stdout } = await run('xrandr', ['--listmonitors'], { env: xenv(display) });
  const monitors = [];
  for (const line of stdout.split('\n')) {
    const m = /^\s*\d+: \+(\*?)(\S+) (\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (m) monitors.push({ name: m[2], primary: m[1] === '*', width: +m[3], height: +m[4], x: +m[5], y: +m[6] });
  }
  return monitors;
}

// ---- windows ----

/**
 * Everything the harness reads about one window: { id, xid, label (WM_WINDOW_ROLE), title, wmClass, pid,
 * themeVariant (_GTK_THEME_VARIANT), netWmState [atom names], wmState, transientFor, mapState,
 * viewable, x, y, width, height }. Rejects if the window does not exist.
 */
export async function windowInfo(id, { display } = {}) {
  const hex = typeof id === 'number' ? `0x${id.toString(16)}` : id;
  return { ...(await readWindow(displayOf(display), Number.parseInt(hex, 16))), id: hex };
}

/**
 * The top-level windows (and, under a window manager, the clients inside its frames) that carry a
 * WM_WINDOW_ROLE, as windowInfo() describes them. all: true keeps windows without a role too; pid keeps
 * only windows whose _NET_WM_PID is that pid (or one of those pids).
 */
export async function listWindows({ display, all = false, pid } = {}) {
  const pids = pid === undefined ? null : new Set([pid].flat());
  return readWindows(displayOf(display), (w) => (all || w.label !== null) && (!pids || pids.has(w.pid)));
}

/**
 * The window whose WM_WINDOW_ROLE is `label`, preferring a viewable one; null if there is none
 * (or, with viewable: true, none that is viewable).
 */
export async function findWindow(label, { display, viewable = false, pid } = {}) {
  const windows = (await listWindows({ display, pid })).filter((w) => w.label === label);
  const shown = windows.find((w) => w.viewable);
  if (viewable) return shown ?? null;
  return shown ?? windows[0] ?? null;
}

/** Waits until a window labelled `label` exists (viewable: true, the default, until it is viewable). */
export async function waitForWindow(label, { display, viewable = true, pid, timeoutMs = 15000 } = {}) {
  return waitFor(() => findWindow(label, { display, viewable, pid }), {
    timeoutMs,
    intervalMs: 150,
    what: `a${viewable ? ' viewable' : ''} window labelled ${JSON.stringify(label)}`,
  });
}

/**
 * Waits until another client's window shows: one whose title is `title` or whose WM_CLASS holds
 * `wmClass` (viewable: true, the default, until it is viewable); resolves with it as windowInfo()
 * describes it. Unlike `xdotool search`, a window that goes away while the tree is read is passed
 * over instead of failing the search.
 */
export async function waitForOtherWindow({ title, wmClass }, { display, viewable = true, timeoutMs = 15000 } = {}) {
  const matches = (w) => (title === undefined || w.title === title) && (wmClass === undefined || (w.wmClass ?? []).includes(wmClass));
  return waitFor(
    async () => (await listWindows({ display, all: true })).find((w) => matches(w) && (!viewable || w.viewable)) ?? null,
    { timeoutMs, intervalMs: 100, what: `a${viewable ? ' viewable' : ''} window ${JSON.stringify({ title, wmClass })}` },
  );
}

/**
 * Waits until no window labelled `label` is viewable; resolves with the (unmapped) window, or null when
 * none exists any more.
 */
export async function waitForWindowHidden(label, { display, pid, timeoutMs = 15000 } = {}) {
  let last = null;
  await waitFor(
    async () => {
      const windows = (await listWindows({ display, pid })).filter((w) => w.label === label);
      last = windows[0] ?? null;
      return windows.every((w) => !w.viewable);
    },
    { timeoutMs, intervalMs: 150, what: `no viewable window labelled ${JSON.stringify(label)}` },
  );
  return last;
}

/** Turns 'root', a label, a window object, a hex id or a number into an X window id text. */
async function resolveWindow(target, display, { viewable = true } = {}) {
  if (target === 'root') return 'root';
  if (typeof target === 'number') return `0x${target.toString(16)}`;
  if (target && typeof target === 'object' && target.id) return target.id;
  if (typeof target === 'string' && /^0x[0-9a-f]+$/i.test(target)) return target;
  if (typeof target === 'string') {
    const win = await findWindow(target, { display, viewable });
    if (!win) throw new Error(`no${viewable ? ' viewable' : ''} window labelled ${JSON.stringify(target)}`);
    return win.id;
  }
  throw new Error(`cannot tell which window ${JSON.stringify(target)} is`);
}

/** Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW). */
export async function closeWindow(target, { display } = {}) {
  const id = await resolveWindow(target, display, { viewable: false });
  if (id === 'root') throw new Error('the root window cannot be closed');
  const client = await X11Client.connect(displayOf(display));
  try {
    await client.requestClose(Number.parseInt(id, 16));
  } finally {
    client.close();
  }
}

// ---- screenshots and pictures ----

const CONVERT = existsSync('/usr/bin/convert') ? '/usr/bin/convert' : 'convert';

/** Saves a PNG of the root window or of one window (label, window object or id); resolves with the file. */
export async function screenshot(target, file, { display } = {}) {
  const id = await resolveWindow(target ?? 'root', display);
  const out = isAbsolute(file) ? file : artifactPath(file);
  mkdirSync(dirname(out), { recursive: true });
  if (existsSync('/usr/bin/import')) {
    // A window that the window manager is mapping or raising again cannot be read for a moment
    // ("Resource temporarily unavailable"): that is waited out, for 10 s at most; any other
    // failure is not.
    const deadline = Date.now() + 10000;
    for (;;) {
      try {
        await run('import', ['-window', id, out], { env: xenv(display), timeoutMs: 20000 });
        break;
      } catch (error) {
        if (!/Resource temporarily unavailable/.test(String(error?.message)) || Date.now() >= deadline) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  } else {
    const xwd = `${out}.xwd`;
    await run('xwd', ['-silent', id === 'root' ? '-root' : '-id', ...(id === 'root' ? [] : [id]), '-out', xwd], {
      env: xenv(display),
    });
    await run(CONVERT, [`xwd:${xwd}`, out]);
    rmSync(xwd, { force: true });
  }
  return out;
}

/**
 * Takes screenshots of `target` until one's imageStats satisfy `accept` (a window is viewable before
 * it has drawn anything); resolves with { file, stats } of that one. Fails with the last stats.
 */
export async function waitForScreenshot(target, file, accept, { display, timeoutMs = 20000 } = {}) {
  let last;
  try {
    return await waitFor(
      async () => {
        const shot = await screenshot(target, file, { display });
        last = await imageStats(shot);
        return accept(last) && { file: shot, stats: last };
      },
      { timeoutMs, intervalMs: 250, what: `a screenshot of ${JSON.stringify(target?.id ?? target)} as wanted` },
    );
  } catch (error) {
    error.message += ` (last: ${JSON.stringify(last)})`;
    throw error;
  }
}

let steadyShots = 0;
/**
 * Takes pictures of `target` until two in a row are the same and not blank: the window has drawn
 * what it was given (a list it is still filling, or keys it is still taking, change the picture).
 * Resolves with the file of the last one.
 */
export async function waitForSteadyPicture(target, { display, timeoutMs = 20000 } = {}) {
  const name = `steady-${process.pid}-${++steadyShots}`;
  const files = [artifactPath(`${name}-a.png`), artifactPath(`${name}-b.png`)];
  let previous = null;
  let taken = 0;
  return waitFor(
    async () => {
      const file = await screenshot(target, files[taken++ % 2], { display });
      const steady = previous !== null && !(await isBlank(file)) && (await imageDifference(previous, file)) === 0;
      previous = file;
      return steady && file;
    },
    { timeoutMs, intervalMs: 100, what: `two pictures in a row of ${JSON.stringify(target?.id ?? target)} the same` },
  );
}

// The convert arguments that cut `region` ({ x, y, width, height }) out of a picture; none without one.
function cropArgs(region) {
  if (!region) return [];
  const { x, y, width, height } = region;
  return ['-crop', `${Math.trunc(width)}x${Math.trunc(height)}+${Math.trunc(x)}+${Math.trunc(y)}`, '+repage'];
}

/**
 * { width, height, mean, stddev } of a picture (or of its `region`: { x, y, width, height }), the last
 * two over all channels, from 0 to 1.
 */
export async function imageStats(file, { region } = {}) {
  const { stdout } = await run(CONVERT, [
    file,
    ...cropArgs(region),
    '-format',
    '%w %h %[fx:mean] %[fx:standard_deviation]',
    'info:',
  ]);
  const [width, height, mean, stddev] = stdout.trim().split(/\s+/).map(Number);
  return { width, height, mean, stddev };
}

/**
 * How much two pictures differ within `region` ({ x, y, width, height }, the whole picture when
 * absent): the mean of the absolute differences over all channels, from 0 (the same) to 1.
 */
export async function imageDifference(fileA, fileB, region) {
  const crop = region ? `[${region.width}x${region.height}+${region.x}+${region.y}]` : '';
  const { stdout } = await run(CONVERT, [
    `${fileA}${crop}`,
    `${fileB}${crop}`,
    '+repage',
    '-compose',
    'difference',
    '-composite',
    '-format',
    '%[fx:mean]',
    'info:',
  ]);
  return Number(stdout.trim());
}

/** True when the picture (or its `region`) is one flat colour (what an unpainted or empty area looks like). */
export async function isBlank(file, { tolerance = 0.002, region } = {}) {
  return (await imageStats(file, { region })).stddev <= tolerance;
}

/**
 * The pixels of a picture (or of its `region`) as { width, height, at(x, y) -> { r, g, b } }, for
 * tests that measure what a page drew (how far a bar is filled, where a colour starts).
 */
export async function readPixels(file, { region } = {}) {
  const { width, height } = await imageStats(file, { region });
  const { stdout } = await run(CONVERT, [file, ...cropArgs(region), '-depth', '8', 'rgb:-'], { encoding: 'buffer' });
  const at = (x, y) => {
    const i = (y * width + x) * 3;
    return { r: stdout[i], g: stdout[i + 1], b: stdout[i + 2] };
  };
  return { width, height, at };
}

/** The colour at (x, y) as { r, g, b }, each 0..255. */
export async function pixelAt(file, x, y) {
  const p = `p{${Math.trunc(x)},${Math.trunc(y)}}`;
  const format = ['r', 'g', 'b'].map((c) => `%[fx:round(255*${p}.${c})]`).join(' ');
  const { stdout } = await run(CONVERT, [file, '-format', format, 'info:']);
  const [r, g, b] = stdout.trim().split(/\s+/).map(Number);
  return { r, g, b };
}

// ---- input through xdotool ----

function keyList(keys) {
  return [keys].flat().map(String);
}

async function xdotool(args, display) {
  await run('xdotool', args, { env: xenv(display) });
}

async function windowArgs(window, display) {
  return window === undefined ? [] : ['--window', await resolveWindow(window, display)];
}

/** Presses and releases keys, e.g. key('ctrl+c') or key(['ctrl+c', 'Return']); a keycode works too ('105'). */
export async function key(keys, { display, window, delayMs } = {}) {
  const delay = delayMs === undefined ? [] : ['--delay', String(delayMs)];
  await xdotool(['key', ...(await windowArgs(window, display)), ...delay, ...keyList(keys)], display);
}

export async function keyDown(keys, { display, window } = {}) {
  await xdotool(['keydown', ...(await windowArgs(window, display)), ...keyList(keys)], display);
}

export async function keyUp(keys, { display, window } = {}) {
  await xdotool(['keyup', ...(await windowArgs(window, display)), ...keyList(keys)], display);
}

/** Types text as key strokes. */
export async function type(text, { display, window, delayMs } = {}) {
  const delay = delayMs === undefined ? [] : ['--delay', String(delayMs)];
  await xdotool(['type', ...(await windowArgs(window, display)), ...delay, '--', String(text)], display);
}

/** Where the pointer is on the screen: { x, y }. */
export async function pointerLocation({ display } = {}) {
  return pointerPosition(displayOf(display));
}

/** Moves the pointer to (x, y), on the screen or relative to `window`. */
export async function mouseMove(x, y, { display, window } = {}) {
  let [screenX, screenY] = [Math.round(x), Math.round(y)];
  if (window !== undefined) {
    const at = await windowInfo(await resolveWindow(window, display), { display });
    screenX += at.x;
    screenY += at.y;
  }
  // xdotool's --sync waits for the pointer to leave where it was, and fails when it is already there.
  const now = await pointerLocation({ display });
  if (now.x === screenX && now.y === screenY) return;
  await xdotool(['mousemove', '--sync', String(screenX), String(screenY)], display);
}

/** Clicks `button` (1 left, 3 right), after moving to (x, y) when given (relative to `window` if given). */
export async function click({ display, x, y, window, button = 1, repeat = 1 } = {}) {
  if (x !== undefined && y !== undefined) await mouseMove(x, y, { display, window });
  await xdotool(['click', '--repeat', String(repeat), String(button)], display);
}

/**
 * Gives a window the input focus and waits until it has it: keys sent at once could otherwise reach
 * the window that had it, or none, while the server still hands it over, and a window the program
 * is still showing can lose it again to what the program does next. Fails, naming the window that
 * holds the focus instead, when it has not taken it within `timeoutMs`.
 */
export async function focusWindow(target, { display, timeoutMs = 10000 } = {}) {
  const id = await resolveWindow(target, display);
  if (id === 'root') return xdotool(['windowfocus', id], display);
  const xid = Number.parseInt(id, 16);
  const deadline = Date.now() + timeoutMs;
  do {
    // A window that a window manager is still taking in (reparenting unmaps and maps it again) is
    // not viewable for a moment, and the server refuses it the focus (BadMatch): asked again.
    await xdotool(['windowfocus', id], display).catch((error) => {
      if (!/BadMatch/.test(String(error.message ?? error))) throw error;
    });
    for (let i = 0; i < 10; i += 1) {
      if (await holdsFocus(displayOf(display), xid)) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  } while (Date.now() < deadline);
  throw new Error(`${id} (${await describeWindow(xid, display)}) did not take the input focus within ${timeoutMs} ms; ${await describeFocus(display)} holds it`);
}

// A window's role, title and map state, or why they cannot be read, for a message.
async function describeWindow(xid, display) {
  try {
    const w = await readWindow(displayOf(display), xid);
    return `role ${JSON.stringify(w.label)}, title ${JSON.stringify(w.title)}, ${w.mapState}`;
  } catch (error) {
    return String(error.message ?? error);
  }
}

// Which window holds the input focus now, described for a message.
async function describeFocus(display) {
  const focus = await focusedWindow(displayOf(display));
  if (focus <= 1) return focus === 0 ? 'no window' : 'the window under the pointer';
  return `0x${focus.toString(16)} (${await describeWindow(focus, display)})`;
}

/**
 * The popup menu of `pid` that shows: a window of the program's own without a role; null when none
 * shows (or more than one, while one menu gives way to the next).
 */
export async function shownMenu({ display, pid } = {}) {
  const menus = (await listWindows({ display, pid, all: true })).filter((w) => w.viewable && !w.label);
  return menus.length === 1 ? menus[0] : null;
}

/**
 * Sends `keys` and waits until a menu of `pid` other than `shown` (a window, or null before the
 * first) shows; resolves with it. Keys that come before the menu they move in is up go to the
 * window, or the menu, that they leave: a walk through a menu bar waits for each menu.
 */
export async function keyOpensMenu(keys, { display, pid, shown = null, timeoutMs = 20000 } = {}) {
  await key(keys, { display });
  return waitFor(
    async () => {
      const menu = await shownMenu({ display, pid });
      return menu && menu.xid !== shown?.xid ? menu : null;
    },
    { timeoutMs, what: `a menu opened by ${keys}` },
  );
}

/**
 * Sends `keys` to the focused window and waits until `region` of `target`'s picture has changed:
 * the keys have been taken (a menu bar's item selected, say) before the next go.
 */
export async function keyRedraws(keys, target, { display, region, timeoutMs = 20000 } = {}) {
  const [before, after] = [artifactPath(`redraw-${process.pid}-before.png`), artifactPath(`redraw-${process.pid}-after.png`)];
  await screenshot(target, before, { display });
  await key(keys, { display });
  await waitFor(async () => (await imageDifference(before, await screenshot(target, after, { display }), region)) > 0, {
    timeoutMs,
    intervalMs: 100,
    what: `${JSON.stringify(target?.id ?? target)} drawn anew after ${keys}`,
  });
}

/** Iconifies a window (needs a window manager to take effect). */
export async function minimizeWindow(target, { display } = {}) {
  await xdotool(['windowminimize', await resolveWindow(target, display)], display);
}

// ---- a window manager ----

/**
 * Starts openbox on `display` (with a throwaway home, so no user configuration is read or written)
 * and waits until it manages the screen. Under it, close requests, focus and the taskbar states are
 * a real window manager's; `wmClose` closes a window as its close button does.
 */
export async function startWindowManager({ display, timeoutMs = 15000 } = {}) {
  const home = makeTempDir('tarova-wm-');
  const env = { ...xenv(display), HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') };
  const proc = startProcess('openbox', ['--sm-disable'], { name: 'openbox', env });
  const stop = track(() => proc.stop({ timeoutMs: 3000 }));
  try {
    await waitFor(
      async () => {
        if (!proc.running) throw new Error(`openbox ended:\n${proc.stderrLines().slice(-20).join('\n')}`);
        return windowManagerRunning(displayOf(display));
      },
      { timeoutMs, intervalMs: 100, what: 'openbox managing the screen' },
    );
    return { process: proc, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

const SUBSTRUCTURE_MASKS = 0x80000 | 0x100000; // SubstructureNotify | SubstructureRedirect

/**
 * Resolves once the window manager has taken every event that reached it before this call: a
 * window of the harness's own, never mapped and so never focused or shown, asks it for the frame it
 * would get (_NET_REQUEST_FRAME_EXTENTS), and the window manager, which takes its events one after
 * the other, answers on that window. What the window manager does in answer to an event (a focus
 * it gives) may raise events of its own; a second round trip is after those too.
 */
export async function windowManagerRoundTrip({ display, timeoutMs = 15000 } = {}) {
  const client = await X11Client.connect(displayOf(display));
  try {
    const extents = await client.atom('_NET_FRAME_EXTENTS');
    const window = client.createWindow({ width: 1, height: 1 });
    await client.sendClientMessage(client.setup.root, window, '_NET_REQUEST_FRAME_EXTENTS', [], SUBSTRUCTURE_MASKS);
    await waitFor(async () => (await client.getProperty(window, extents)) !== null, {
      timeoutMs,
      intervalMs: 20,
      what: 'the window manager answering _NET_REQUEST_FRAME_EXTENTS',
    });
  } finally {
    client.close();
  }
}

/** Asks the window manager to close a window (label, window object or id), as its close button does. */
export async function wmClose(target, { display } = {}) {
  const id = await resolveWindow(target, display, { viewable: false });
  await run('wmctrl', ['-i', '-c', id], { env: xenv(display) });
}

// ---- the stand-in service ----

/**
 * Starts the stand-in service in a child process. By default it takes the addresses and ports that the
 * e2e build of the app points at (web 127.0.0.2, account .3, update .4, foreign .5, all on 18080;
 * control 127.0.0.9:18099); port: 0 and controlPort: 0 pick free ports instead (for tests without the
 * app). stateDir defaults to a fresh temporary directory. Resolves with a StandinClient that also has
 * `process` and `stop()`.
 */
export async function startStandin({
  port = 18080,
  controlPort = 18099,
  ports = {},
  addresses = {},
  stateDir,
  timeoutMs = 10000,
} = {}) {
  const args = [STANDIN_SERVER, '--port', String(port), '--control-port', String(controlPort)];
  for (const [host, p] of Object.entries(ports)) args.push(`--${host}-port`, String(p));
  for (const [host, a] of Object.entries(addresses)) args.push(`--${host}-addr`, a);
  args.push('--state-dir', stateDir ?? makeTempDir('tarova-standin-'));
  const proc = startProcess(process.execPath, args, { name: 'standin' });
  const stop = track(() => proc.stop({ timeoutMs: 3000 }));
  let ready;
  try {
    ready = await proc.waitForLine(/^STANDIN_READY (\{.*\})$/, { timeoutMs });
  } catch (error) {
    await stop();
    throw error;
  }
  const client = new StandinClient(JSON.parse(ready.match[1]));
  client.process = proc;
  client.stop = stop;
  return client;
}

// ---- a private session bus ----

/**
 * Starts a private D-Bus session bus; resolves with { address, process, stop() }. `env` adds to the
 * environment of the bus and of the services it starts (a runtime folder of their own).
 */
export async function startDbus({ timeoutMs = 10000, env = {} } = {}) {
  const dir = makeTempDir('tarova-bus-');
  const proc = startProcess(
    'dbus-daemon',
    ['--session', '--nofork', '--nopidfile', `--address=unix:dir=${dir}`, '--print-address=1'],
    { name: 'dbus-daemon', env: { ...process.env, ...env } },
  );
  const stop = track(() => proc.stop({ timeoutMs: 3000 }));
  try {
    const line = await proc.waitForLine(/^unix:/, { timeoutMs });
    return { address: line.text.trim(), process: proc, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// ---- the app ----

function homeDirs(root, home) {
  const dirs = {
    home,
    config: join(home, '.config'),
    data: join(home, '.local', 'share'),
    cache: join(home, '.cache'),
    state: join(home, '.local', 'state'),
    runtime: join(root, 'runtime'),
    cwd: join(root, 'cwd'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dirs;
}

function appEnvironment({ dirs, display, lang, bus, env }) {
  const base = {
    PATH: process.env.PATH ?? '/usr/local/bin:/usr/bin:/bin',
    HOME: dirs.home,
    USER: process.env.USER ?? 'root',
    LOGNAME: process.env.LOGNAME ?? process.env.USER ?? 'root',
    DISPLAY: displayOf(display),
    LANG: lang,
    TZ: process.env.TZ ?? 'UTC',
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_STATE_HOME: dirs.state,
    XDG_RUNTIME_DIR: dirs.runtime,
    XDG_DATA_DIRS: process.env.XDG_DATA_DIRS ?? '/usr/local/share:/usr/share',
    XDG_CONFIG_DIRS: '/etc/xdg',
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    GDK_BACKEND: 'x11',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
  };
  const merged = { ...base, ...env };
  for (const [k, v] of Object.entries(merged)) if (v === undefined || v === null) delete merged[k];
  return merged;
}

/**
 * Launches the app with a throwaway HOME and XDG directories, its own session bus and a clean
 * environment (LANG from `lang`, DISPLAY from `display`, extra variables from `env`; a null value removes
 * a variable). like: an earlier app handle whose home, bus, display and language this launch shares
 * (a second launch of the same user). bus: a session bus from startDbus to use instead of a new one (a
 * desktop service the test runs on it first). Resolves as soon as the process runs; wait for its
 * output with waitForLine or for its windows with waitForWindow.
 */
export async function launchApp({ binary, args = [], env = {}, lang, display, home, like, bus: ownBus, name = 'app', cwd } = {}) {
  if (!binary) throw new Error('launchApp needs the binary path');
  const exe = realpathSync(binary);
  const root = like ? like.root : makeTempDir('tarova-app-');
  const dirs = like ? like.dirs : homeDirs(root, home ?? join(root, 'home'));
  const bus = like ? like.bus : (ownBus ?? (await startDbus()));
  const shownDisplay = display ?? like?.display;
  const language = lang ?? like?.lang ?? 'en_US.UTF-8';
  const fullEnv = appEnvironment({ dirs, display: shownDisplay, lang: language, bus, env });
  const proc = startProcess(exe, args, { name, env: fullEnv, cwd: cwd ?? dirs.cwd });
  const stop = track((options) => proc.stop({ timeoutMs: 5000, ...options }));
  await proc.spawned;
  return {
    name,
    binary: exe,
    process: proc,
    pid: proc.pid,
    root,
    dirs,
    home: dirs.home,
    bus,
    display: shownDisplay,
    lang: language,
    env: fullEnv,
    lines: proc.lines,
    exited: proc.exited,
    get running() {
      return proc.running;
    },
    mark: () => proc.mark(),
    waitForLine: (pattern, options) => proc.waitForLine(pattern, options),
    stdoutLines: () => proc.stdoutLines(),
    stderrLines: () => proc.stderrLines(),
    /** The pids of the app and of every process below it (its web processes among them). */
    pids: () => [proc.pid, ...descendants(proc.pid)],
    /** A file under the app's data home, e.g. dataFile('tarova-didi', 'tarova-didi-store.bin'). */
    dataFile: (...parts) => join(dirs.data, ...parts),
    stop,
  };
}
