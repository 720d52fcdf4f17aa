// The windows as a desktop with a window manager (openbox) shows them and a user works them: the
// menu bar's history items answer one click of the pointer; the windows that must not be minimised
// or maximised say so in their hints, and a minimise does not take them away; the mini window,
// offline, shows the program's own notice with its Retry button.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  BINARY,
  BUILD,
  cleanup,
  imageStats,
  launchApp,
  readPixels,
  run,
  screenshot,
  startProcess,
  startStandin,
  startWindowManager,
  startXvfb,
  waitFor,
} from './lib/harness.mjs';
import { loadFailurePattern } from './lib/trace_lines.mjs';

const ACCOUNT = 'http://127.0.0.3:18080';
const WAIT = 60000;

let x;
let standin;
let app;
const xenv = () => ({ ...process.env, DISPLAY: x.display });

before(async () => {
  x = await startXvfb();
  await startWindowManager({ display: x.display });
  standin = await startStandin();
  app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: WAIT });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: WAIT });
});
after(cleanup);

const steps = (channel, list) => standin.drive(channel, list, { timeoutMs: WAIT });

const pathOfMain = async () => new URL((await steps('/login', [{ probe: true }])).value.href).pathname;
const waitForPath = (path) => waitFor(async () => (await pathOfMain()) === path, { timeoutMs: WAIT, what: `main on ${path}` });

/**
 * The horizontal middles of the menu bar's items, found in a picture of the window as the runs of
 * columns where text is drawn: the bar's first rows, against the colour of its corner.
 */
async function menuBarItems(main) {
  const shot = await screenshot(main.id, 'wm-menu-bar.png', { display: x.display });
  const bar = await readPixels(shot, { region: { x: 0, y: 2, width: 320, height: 18 } });
  const ground = bar.at(0, 0);
  const inked = (col) => {
    for (let row = 0; row < bar.height; row += 1) {
      const p = bar.at(col, row);
      if (Math.abs(p.r - ground.r) + Math.abs(p.g - ground.g) + Math.abs(p.b - ground.b) > 120) return true;
    }
    return false;
  };
  const runs = [];
  let gap = Infinity;
  for (let col = 0; col < bar.width; col += 1) {
    if (!inked(col)) {
      gap += 1;
      continue;
    }
    if (gap > 5) runs.push({ from: col, to: col });
    runs.at(-1).to = col;
    gap = 0;
  }
  return runs.map((r) => Math.round((r.from + r.to) / 2));
}

/** The actions that the window manager offers on a window, by their short names. */
async function allowedActions(id) {
  const { stdout } = await run('xprop', ['-id', String(id), '_NET_WM_ALLOWED_ACTIONS'], { env: xenv() });
  return [...stdout.matchAll(/_NET_WM_ACTION_(\w+)/g)].map((m) => m[1]);
}

/** The functions and decorations that a window's Motif hints allow, as numbers. */
async function motifHints(id) {
  const { stdout } = await run('xprop', ['-id', String(id), '_MOTIF_WM_HINTS'], { env: xenv() });
  const [flags, functions, decorations] = (/=\s*(.*)$/m.exec(stdout)?.[1] ?? '').split(',').map((v) => Number(v.trim()));
  return { flags, functions, decorations };
}

// The Motif bits (functions: all 1, resize 2, minimise 8, maximise 16; decorations: minimise 32,
// maximise 64).
const MWM = { ALL: 1, RESIZE: 2, MINIMIZE: 8, MAXIMIZE: 16, DECOR_MINIMIZE: 32, DECOR_MAXIMIZE: 64 };

/**
 * The window is offered neither minimise nor maximise in its hints; where the window manager
 * offers them anyway (openbox reads only moving and resizing from the hints), a minimise does not
 * take it away.
 */
async function assertKeptUp(label, { resize }) {
  const w = await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
  const hints = await motifHints(w.id);
  assert.equal(hints.functions & (MWM.ALL | MWM.MINIMIZE | MWM.MAXIMIZE), 0, `${label} functions ${hints.functions}`);
  assert.equal(hints.decorations & (MWM.DECOR_MINIMIZE | MWM.DECOR_MAXIMIZE), 0, `${label} decorations ${hints.decorations}`);
  assert.equal(Boolean(hints.functions & MWM.RESIZE), resize, `${label} resizable by the user`);
  const actions = await allowedActions(w.id);
  assert.equal(actions.includes('RESIZE'), resize, `${label}: ${actions}`);
  if (!resize) assert.ok(!actions.includes('MAXIMIZE_VERT'), `${label}: ${actions}`);

  const probe = await startBarrierWindow();
  await x.minimizeWindow(w.id);
  // The window manager takes the requests in order: once it has iconified the probe, minimised
  // after, it has handled this one; without the program's answer the window stays down then.
  await x.minimizeWindow(probe.id);
  await waitFor(async () => (await x.windowInfo(probe.id)).wmState === 'Iconic', { timeoutMs: WAIT, what: 'the probe window iconified' });
  probe.process.stop();
  const up = (info) => info.viewable && !info.netWmState.includes('_NET_WM_STATE_HIDDEN');
  let after = null;
  await waitFor(async () => up((after = await x.windowInfo(w.id))), { timeoutMs: WAIT, what: `${label} up` }).catch(() => {});
  assert.ok(up(after), `${label} still up: ${JSON.stringify(after)}`);
  return after;
}

let barriers = 0;
/** A window of another client, managed by the window manager: { id, process }. */
async function startBarrierWindow() {
  const title = `wm-barrier-${++barriers}`;
  const proc = startProcess('xmessage', ['-title', title, 'barrier'], { name: title, env: xenv() });
  const { id } = await x.waitForOtherWindow({ title }, { timeoutMs: WAIT });
  await waitFor(async () => (await x.windowInfo(id)).wmState === 'Normal', { timeoutMs: WAIT, what: `${title} managed` });
  return { id, process: proc };
}

test('one click on the menu bar history items moves main back and forward', async () => {
  for (const path of ['/p1', '/p2', '/p3']) await steps('/login', [{ pushState: path }]);
  const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  // A window maps before it has drawn: the bar is read again until its items show.
  const [back, forward] = await waitFor(async () => {
    const items = await menuBarItems(main);
    return items.length >= 2 ? items : null;
  }, { timeoutMs: WAIT, intervalMs: 250, what: 'two items at the start of the bar' });
  for (const [at, path] of [
    [back, '/p2'],
    [back, '/p1'],
    [forward, '/p2'],
  ]) {
    await x.click({ x: at, y: 10, window: main.id });
    await waitForPath(path);
  }
});

test('the settings, exit and licence windows are offered neither minimise nor maximise, and a minimise does not take them away', async () => {
  const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  await x.focusWindow(main.id);
  // Keys that come before the menu they move in is up go to main, or to the menu they leave: each
  // waits until the menu the last one opened shows.
  // Keys that come before the item or menu they move in is up go elsewhere: each waits for what
  // the last one did. F10 selects the bar's first item, Right the next, and on Home its menu opens.
  const bar = { region: { x: 0, y: 0, width: 400, height: 20 }, timeoutMs: WAIT };
  await x.keyRedraws('F10', main, bar);
  await x.keyRedraws('Right', main, bar);
  await x.keyOpensMenu('Right', { pid: app.pid, timeoutMs: WAIT });
  await x.key(['Down', 'Down', 'Return'], { delayMs: 100 });
  await assertKeptUp('setting', { resize: false });
  // A close request on main of a fresh installation asks first, once the user has logged in.
  await steps('/login', [{ emit: 'onLoginChanged', payload: { isLogin: true } }]);
  await run('wmctrl', ['-i', '-c', main.id], { env: xenv() });
  await assertKeptUp('exit', { resize: false });
  await steps('/login', [{ invoke: 'license_open', args: { os: 'win' } }]);
  await assertKeptUp('popup', { resize: true });
});

test('offline, the mini window shows the notice with Retry, and is kept up like the other windows', async () => {
  await steps('/login', [{ emit: 'onLoginChanged', payload: { isLogin: true } }]);
  await standin.waitForReports({ kind: 'ready', channel: '/mini' }, { count: 1, timeoutMs: WAIT });
  // The mini page leaves for an address that refuses connections.
  await standin.set({ unreachable: { account: 'refuse' } });
  await standin.queue('/mini', [{ navigate: `${ACCOUNT}/gone` }]);
  await app.waitForLine(loadFailurePattern({ label: 'mini', url: `${ACCOUNT}/gone` }), { stream: 'stderr', timeoutMs: WAIT });

  // Brought up as the user does, by the copy gesture with main hidden. Main goes to a tray: with
  // none to show the icon it would only be minimised, and the gesture would bring main back.
  startProcess('trayer', ['--edge', 'bottom', '--align', 'left', '--widthtype', 'request', '--height', '32', '--SetDockType', 'false', '--SetPartialStrut', 'false'], { name: 'trayer', env: xenv() });
  await x.waitForOtherWindow({ wmClass: 'trayer' }, { viewable: false, timeoutMs: WAIT });
  await steps('/login', [{ invoke: 'background', args: {} }]);
  await x.waitForWindowHidden('main', { pid: app.pid, timeoutMs: WAIT });
  const owner = startProcess(join(BUILD, 'bin', 'clipboard_owner'), ['mini text'], { name: 'owner', env: xenv() });
  await owner.waitForLine(/^owned$/, { timeoutMs: WAIT });
  startProcess('xmessage', ['-title', 'mini-focus', 'keys land here'], { name: 'xmessage', env: xenv() });
  const found = await x.waitForOtherWindow({ title: 'mini-focus' }, { timeoutMs: WAIT });
  await run('xdotool', ['windowfocus', '--sync', found.id], { env: xenv() });
  await run('xdotool', ['keydown', '37', 'key', '54', 'sleep', '0.1', 'key', '54', 'keyup', '37'], { env: xenv() });
  const mini = await assertKeptUp('mini', { resize: true });

  // The notice covers the page: a plain background with a few lines of text and the button.
  const shot = await screenshot(mini.id, 'wm-mini-offline.png', { display: x.display });
  const stats = await imageStats(shot);
  assert.ok(stats.stddev > 0.01 && stats.mean > 0.5, JSON.stringify(stats));
  assert.equal(mini.width, 400);
});
