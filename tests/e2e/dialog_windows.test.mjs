// The small windows as a desktop user meets them under a window manager (openbox): the account
// menu shows its data from its first picture on, whether opened at once after the login or later,
// launch after launch, and goes as a menu goes when the user turns to another window; the dialogs
// answer Enter and Escape without a click first; a window asked for while the mini window is up
// comes above it.
// e2e-run: long
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BINARY, BUILD, cleanup, launchApp, run, startDbus, startProcess } from './lib/harness.mjs';
import { startStandin, startWindowManager, startXvfb, waitFor } from './lib/harness.mjs';
import { focusedWindow, holdsFocus, watchFrames } from './lib/windows.mjs';

const WAIT = 60000;
const WEB = 'http://127.0.0.2:18080';
const LAUNCHES = Math.max(10, Number(process.env.TAROVA_ACCOUNT_LAUNCHES ?? 10));
let standin;
before(async () => {
  standin = await startStandin();
});
after(cleanup);

const FIRST = { name: 'Kim Minji', email: 'minji@example.com', theme: 'light', isNew: true };
const AGAIN = { name: 'Alexandra Montgomery', email: 'alexandra@example.com', theme: 'dark', isNew: false };

/**
 * What a picture of the account menu shows: "black", "blank" (one colour), or which payload it
 * draws, told by what no notice over the page covers: the active theme button (drawn in the
 * accent blue) and the new-notice dot (red) after the Notice entry: "light+dot" for FIRST, "dark"
 * for AGAIN; "other" for anything else.
 */
function judgeAccount(picture) {
  let dark = 0;
  let differ = 0;
  let count = 0;
  let blue = 0;
  let blueX = 0;
  let red = 0;
  const ground = picture.at(0, 0);
  for (let y = 0; y < picture.height; y += 1)
    for (let x = 0; x < picture.width; x += 1) {
      const { r, g, b } = picture.at(x, y);
      count += 1;
      if (r + g + b < 40) dark += 1;
      if (Math.abs(r - ground.r) + Math.abs(g - ground.g) + Math.abs(b - ground.b) > 30) differ += 1;
      if (b > 200 && r < 90 && g > 100 && g < 180) {
        blue += 1;
        blueX += x;
      }
      if (r > 190 && g < 120 && b < 110) red += 1;
    }
  if (dark > 0.9 * count) return 'black';
  if (differ < 0.001 * count) return 'blank';
  if (blue < 8) return 'other';
  const x = blueX / blue / picture.width;
  const theme = x < 0.66 ? 'light' : x < 0.82 ? 'dark' : 'system';
  return red >= 4 ? `${theme}+dot` : theme;
}

const expectedLook = (data) => `${data.theme}${data.isNew ? '+dot' : ''}`;

/**
 * The pictures of one showing: from the first one on the screen, the payload it was opened with,
 * never black, nor the bare page, nor the payload before.
 */
function assertShowsData(frames, data, what) {
  const runs = [];
  for (const f of frames) {
    if (runs.at(-1)?.label === f.label) Object.assign(runs.at(-1), { to: f.ms, count: runs.at(-1).count + 1 });
    else runs.push({ label: f.label, from: f.ms, to: f.ms, count: 1 });
  }
  const summary = runs.map((r) => `${r.label} ${r.from}-${r.to} ms (${r.count})`).join(', ');
  assert.ok(frames.length > 0, `${what}: no picture`);
  assert.ok(frames.every((f) => f.label === expectedLook(data)), `${what}: ${summary}`);
}

/** A display of its own with openbox, and the program on it on its main window's login page. */
async function launchOnOwnDisplay() {
  const x = await startXvfb();
  await startWindowManager({ display: x.display });
  const since = await standin.mark();
  const app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login', since }, { count: 1, timeoutMs: WAIT });
  const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  const account = await x.findWindow('account', { pid: app.pid });
  return { x, app, main, account };
}

let runs = 0;
/**
 * Queues `steps` on the page of `channel` without waiting; resolves with a function that waits for
 * the report of the last one.
 */
async function queue(channel, steps) {
  const id = `dw-${++runs}`;
  const list = steps.map((s, i) => (i === steps.length - 1 ? { ...s, id } : s));
  await standin.queue(channel, list);
  return async () => {
    const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs: WAIT });
    assert.notEqual(report.ok, false, JSON.stringify(report));
    return report;
  };
}

/**
 * One launch: the login, the account menu opened at once (or a second later), its pictures read
 * from the moment it is on the screen; then main leaves the login page for a channel of its own
 * (the next launch may start), the menu is closed and opened again with other data. `handOff` is
 * called once the login page is free for the next launch.
 */
async function accountLaunch(index, handOff) {
  const { x, app, main, account } = await launchOnOwnDisplay();
  const channel = `/launch-${index}`;
  const later = index % 2 === 1;
  try {
    // The user opens the menu from main's page, which has the focus then: the menu goes as soon as
    // another window takes the focus from it.
    await waitFor(() => holdsFocus(x.display, main.xid), { timeoutMs: WAIT, what: `launch ${index}: main holding the focus` });
    const watching = watchFrames(x.display, account.id, { above: main.id, forMs: 1200, judge: judgeAccount, timeoutMs: WAIT });
    const opened = await queue('/login', [
      { emit: 'onLoginChanged', payload: { isLogin: true } },
      ...(later ? [{ sleep: 1000 }] : []),
      { invoke: 'gnb_account_open', args: FIRST },
    ]);
    assertShowsData(await watching, FIRST, `launch ${index}, opened ${later ? 'a second after' : 'at once after'} the login`);
    await opened();
    await x.wmClose(account.id);
    await x.waitForWindowHidden('account', { pid: app.pid, timeoutMs: WAIT });
    // Main leaves the login page for a channel of its own: the next launch may have that page.
    await queue('/login', [{ navigate: `${WEB}/bridge-driver.html?channel=${encodeURIComponent(channel)}` }]);
    await standin.waitForReports({ kind: 'ready', channel }, { count: 1, timeoutMs: WAIT });
    handOff();

    const again = watchFrames(x.display, account.id, { above: main.id, forMs: 800, judge: judgeAccount, timeoutMs: WAIT });
    await (await queue(channel, [{ sleep: 1000 }, { invoke: 'gnb_account_open', args: AGAIN }]))();
    assertShowsData(await again, AGAIN, `launch ${index}, opened again`);
  } finally {
    handOff();
    await app.stop();
    await x.stop?.();
  }
}

describe('the account menu after the login', () => {
  test(`shows its data from its first picture on, in each of ${LAUNCHES} launches`, async () => {
    // The launches overlap: each starts once the one before has left the login page, whose
    // channel they all share; two run at once at most.
    const running = [];
    let free = Promise.resolve();
    for (let index = 0; index < LAUNCHES; index += 1) {
      await free;
      let release;
      free = new Promise((resolve) => {
        release = resolve;
      });
      running.push(accountLaunch(index, release).then(() => null, (error) => error));
      if (running.length >= 2) await running.at(-2);
    }
    const failed = (await Promise.all(running)).filter(Boolean);
    if (failed.length > 0) throw failed[0];
  });
});

// ---- one program on one display for the rest ----

let x;
let app;
let main;
let bus;
let watcher;
const xenv = () => ({ ...process.env, DISPLAY: x.display });
const SNI_HOST = join(BUILD, 'bin', 'sni_host');

async function host(...args) {
  const { stdout } = await run(SNI_HOST, args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, timeoutMs: WAIT });
  const reply = JSON.parse(stdout.trim());
  assert.equal(reply.error, undefined, `sni_host ${args.join(' ')}: ${reply.error}`);
  return reply;
}

/** Clicks the tray menu's entry with this label, as a panel does. */
async function clickTray(label) {
  const service = await waitFor(
    () => watcher.stdoutLines().map((l) => JSON.parse(l)).filter((e) => e.event === 'registered').at(-1)?.service,
    { timeoutMs: WAIT, what: 'the tray item' },
  );
  const entry = (await host('layout', service)).items.find((i) => i.label === label);
  assert.ok(entry, `a tray entry "${label}"`);
  await host('click', service, String(entry.id));
}

const steps = (list) => standin.drive('/login', list, { timeoutMs: WAIT });

/** A window of another program, managed by the window manager: { id, process }. */
async function otherProgram(title) {
  const proc = startProcess('xmessage', ['-title', title, '-geometry', '200x80+20+20', title], { name: title, env: xenv() });
  const { id, xid } = await x.waitForOtherWindow({ title }, { timeoutMs: WAIT });
  await waitFor(async () => (await x.windowInfo(id)).wmState === 'Normal', { timeoutMs: WAIT, what: `${title} managed` });
  return { id, xid, process: proc };
}

/** The root's children from the bottom up: where each frame stands. */
async function stackIndex(window) {
  const id = Number(window);
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env: xenv() });
  const frames = [...stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((m) => Number(m[1])).reverse();
  for (let at = id, depth = 0; depth < 8; depth += 1) {
    const index = frames.indexOf(at);
    if (index >= 0) return index;
    const tree = (await run('xwininfo', ['-id', String(at), '-tree'], { env: xenv() })).stdout;
    at = Number(/Parent window id: (0x[0-9a-f]+)/.exec(tree)?.[1] ?? 0);
  }
  return -1;
}

async function pressKey(keysym, label) {
  const shown = await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
  // The key goes where the focus is: the window must have it without a click.
  await waitFor(() => holdsFocus(x.display, shown.xid), { timeoutMs: WAIT, what: `${label} holding the focus` });
  await x.key(keysym);
  await x.waitForWindowHidden(label, { pid: app.pid, timeoutMs: WAIT });
}

/** Opens a window of the main menu's Home menu: `downs` Down keys after it opens. */
async function openFromHome(downs, label) {
  await x.focusWindow(main);
  const bar = { region: { x: 0, y: 0, width: 400, height: 20 } };
  await x.keyRedraws('F10', main, bar);
  await x.keyRedraws('Right', main, bar);
  await x.keyOpensMenu('Right', { pid: app.pid });
  await x.key([...Array(downs).fill('Down'), 'Return'], { delayMs: 100 });
  await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
}

describe('one program under the window manager', () => {
  before(async () => {
    x = await startXvfb();
    await startWindowManager({ display: x.display });
    bus = await startDbus();
    watcher = startProcess(SNI_HOST, ['watch'], { name: 'sni-watcher', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
    await watcher.waitForLine(/"event":"ready"/, { timeoutMs: WAIT });
    await standin.reset();
    app = await launchApp({ binary: BINARY, display: x.display, bus });
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: WAIT });
    main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
    await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: WAIT });
    await steps([{ emit: 'onLoginChanged', payload: { isLogin: true } }, { listen: 'onAccountMenuSelect' }]);
  });

  test('the account menu goes when the user clicks main or another program, leaving main where it was; its entries and its close still work', async () => {
    const account = () => x.waitForWindow('account', { pid: app.pid, timeoutMs: WAIT });
    const open = async () => {
      await steps([{ invoke: 'gnb_account_open', args: FIRST }]);
      const shown = await account();
      await waitFor(() => holdsFocus(x.display, shown.xid), { timeoutMs: WAIT, what: 'the account menu holding the focus' });
      return shown;
    };

    // A click on main, away from the menu.
    const before = await x.windowInfo(main.id);
    await open();
    await x.click({ x: before.x + 40, y: before.y + before.height - 40 });
    await x.waitForWindowHidden('account', { pid: app.pid, timeoutMs: WAIT });
    const left = await x.windowInfo(main.id);
    assert.deepEqual([left.x, left.y, left.width, left.height, left.viewable], [before.x, before.y, before.width, before.height, true]);

    // A click on another program: the menu goes, and main stays under that program.
    const other = await otherProgram('dw-other');
    await open();
    await x.click({ x: 60, y: 50 });
    await x.waitForWindowHidden('account', { pid: app.pid, timeoutMs: WAIT });
    await waitFor(() => holdsFocus(x.display, other.xid), { timeoutMs: WAIT, what: 'the other program holding the focus' });
    // Barrier: a call of the page, answered after whatever the hide led the program to do.
    await steps([{ invoke: 'is_logged_in', args: {} }]);
    assert.ok((await stackIndex(other.xid)) > (await stackIndex(main.xid)), 'main stays under the program the user clicked');
    assert.ok(await holdsFocus(x.display, other.xid), `the focus stays with the other program, not ${await focusedWindow(x.display)}`);
    other.process.stop();

    // An entry, clicked with the pointer, still acts and hides the menu.
    const shown = await open();
    const since = await standin.mark();
    // The log-out entry: the fifth row, 16 + 8 + 55 px of the account block, 36 px a row.
    await x.click({ x: shown.x + 60, y: shown.y + 16 + 63 + 4 * 35 + 17 });
    const [event] = await standin.waitForReports({ kind: 'event', name: 'onAccountMenuSelect', since }, { count: 1, timeoutMs: WAIT });
    assert.deepEqual(event.payload, { type: 'logout' });
    await x.waitForWindowHidden('account', { pid: app.pid, timeoutMs: WAIT });
    await steps([{ emit: 'onLoginChanged', payload: { isLogin: true } }]);

    // The title bar's close hides it and brings main forward with the focus.
    const again = await open();
    await x.wmClose(again.id);
    await x.waitForWindowHidden('account', { pid: app.pid, timeoutMs: WAIT });
    await waitFor(() => holdsFocus(x.display, main.xid), { timeoutMs: WAIT, what: 'main holding the focus' });
  });

  test('the error dialog: Enter presses its button, Escape closes it, without a click first', async () => {
    await steps([{ invoke: 'error_open', args: { title: 'Saving failed', body: 'Try again later.', buttonLabel: 'Close' } }]);
    await pressKey('Return', 'error');
    await steps([{ invoke: 'error_open', args: { title: 'No connection', body: '', buttonLabel: 'OK' } }]);
    await pressKey('Escape', 'error');
  });

  test('Escape closes the history, info and settings windows, and the exit window as its cancel does', async () => {
    await steps([{ invoke: 'update_history_open', args: {} }]);
    await pressKey('Escape', 'history');
    await openFromHome(1, 'info');
    await pressKey('Escape', 'info');
    await openFromHome(2, 'setting');
    await pressKey('Escape', 'setting');
    // Closing main while logged in, with nothing stored, asks; Escape keeps the program running.
    await x.wmClose(main.id);
    await pressKey('Escape', 'exit');
    assert.ok(app.running, 'the program runs on');
    assert.ok((await x.windowInfo(main.id)).viewable, 'main stays');
  });

  test('Settings from the tray comes above the mini window and takes the focus; the mini window stays above other programs', async () => {
    // The mini window as the gesture brings it up: main in the tray, text copied, Ctrl+C+C.
    await steps([{ invoke: 'background', args: {} }]);
    await x.waitForWindowHidden('main', { pid: app.pid, timeoutMs: WAIT });
    const owner = startProcess(join(BUILD, 'bin', 'clipboard_owner'), ['mini text'], { name: 'owner', env: xenv() });
    await owner.waitForLine(/^owned$/, { timeoutMs: WAIT });
    const other = await otherProgram('dw-keys');
    await run('xdotool', ['windowfocus', '--sync', String(other.id)], { env: xenv() });
    await run('xdotool', ['keydown', '37', 'key', '54', 'sleep', '0.1', 'key', '54', 'keyup', '37'], { env: xenv() });
    const mini = await x.waitForWindow('mini', { pid: app.pid, timeoutMs: WAIT });
    await waitFor(async () => (await stackIndex(mini.xid)) > (await stackIndex(other.xid)), { timeoutMs: WAIT, what: 'the mini window above the other program' });

    await clickTray('Settings');
    const setting = await x.waitForWindow('setting', { pid: app.pid, timeoutMs: WAIT });
    await waitFor(() => holdsFocus(x.display, setting.xid), { timeoutMs: WAIT, what: 'settings holding the focus' });
    await waitFor(async () => (await stackIndex(setting.xid)) > (await stackIndex(mini.xid)), { timeoutMs: WAIT, what: 'settings above the mini window' });
    // The other program, clicked, still stays under the mini window.
    await x.click({ x: 60, y: 50 });
    await waitFor(() => holdsFocus(x.display, other.xid), { timeoutMs: WAIT, what: 'the other program holding the focus' });
    await steps([{ invoke: 'is_logged_in', args: {} }]);
    assert.ok((await stackIndex(mini.xid)) > (await stackIndex(other.xid)), 'the mini window above the other program');
    await pressKeyOn(setting);
    other.process.stop();
  });
});

/** Escape on a window that is up, after it has the focus again. */
async function pressKeyOn(window) {
  await x.focusWindow(window);
  await x.key('Escape');
  await x.waitForWindowHidden(window.label, { pid: app.pid, timeoutMs: WAIT });
}
