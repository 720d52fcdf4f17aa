// Quitting and closing under a real window manager (openbox): every close request is the window
// manager's, as when the user clicks a title bar's close button. What each window's close does, what
// the stored quit type makes of closing the main window, the exit window's answers, and the session's
// SIGTERM.
// e2e-run: long
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { after, afterEach, before, describe, test } from 'node:test';

import { BINARY, BUILD, cleanup, installBuild, launchApp, makeTempDir, run as runProcess, startDbus, startProcess, startStandin, startWindowManager, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callPattern, parseCall, parseMenu } from './lib/trace_lines.mjs';

const WEB = 'http://127.0.0.2:18080';
const ACCOUNT = 'http://127.0.0.3:18080';
const STORE = 'tarova-didi-store.bin';
const DATA = 'com.tarova-didi';
const SNI_HOST = join(BUILD, 'bin', 'sni_host');

// Each look at the windows asks the X server about every one of them, which takes a while on a busy
// machine; the waits are generous for that.
const WAIT = 45000;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  await startWindowManager({ display: x.display });
  standin = await startStandin();
});
after(cleanup);
// A test that fails half-way leaves its program running; it must not slow down the ones after it.
const launched = [];
afterEach(async () => {
  for (const app of launched.splice(0)) await app.stop();
});

/** A home whose settings store holds `store` (none: no store file, a fresh installation). */
function homeWithStore(store) {
  const home = makeTempDir('tarova-home-');
  if (store) {
    const dir = join(home, '.local', 'share', DATA);
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, STORE), JSON.stringify(store));
  }
  return home;
}

const storeFile = (app) => app.dataFile(DATA, STORE);
const readStore = (app) => (existsSync(storeFile(app)) ? JSON.parse(readFileSync(storeFile(app), 'utf8')) : null);

/** A StatusNotifier watcher, which says a host shows its items, on a session bus of its own. */
async function trayOnItsOwnBus() {
  const bus = await startDbus();
  const watcher = startProcess(SNI_HOST, ['watch'], { name: 'sni-watcher', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
  launched.push(watcher);
  await watcher.waitForLine(/"event":"ready"/, { timeoutMs: WAIT });
  return bus;
}

/**
 * The program as far as its main window on the service's login page, with the welcome window gone.
 * loggedIn: the page tells the program that the user has logged in, as the service's page does.
 * tray: the desktop has a tray that shows the program's icon (else it has none).
 */
async function launch({ store, loggedIn = true, inspector = false, update, tray = false } = {}) {
  await standin.reset();
  if (update) await standin.set({ update });
  const address = inspector ? await inspectorAddress() : null;
  const bus = tray ? await trayOnItsOwnBus() : undefined;
  // The gate holds the user only in a program that can install the update it offers.
  const binary = update ? (await installBuild()).program : BINARY;
  const app = await launchApp({ binary, display: x.display, home: homeWithStore(store), bus, env: address ? inspectorEnv(address) : {} });
  launched.unshift(app);
  if (update) return { app, address };
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: WAIT });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: WAIT });
  await run(['/login'], [{ listen: 'onLogClick', id: 'listen-clicks' }]);
  if (loggedIn) await run(['/login'], [{ emit: 'onLoginChanged', payload: { isLogin: true }, id: 'login' }]);
  return { app, address, w: await windowsOf(app) };
}

let stepNumber = 0;
/** Queues steps on a driver page (channel, host) and waits for the report of the last one. */
async function run([channel, host = 'web'], steps) {
  const id = `${steps.at(-1).id ?? 'step'}-${(stepNumber += 1)}`;
  const queued = steps.map((s, i) => (i === steps.length - 1 ? { ...s, id } : s));
  await standin.queue(channel, queued, { host });
  const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs: WAIT });
  assert.notEqual(report.ok, false, JSON.stringify(report));
  return report;
}

/** The exit status once the program has ended, or null when it still runs after `timeoutMs`. */
async function ended(app, timeoutMs = WAIT) {
  return Promise.race([app.exited, new Promise((resolve) => setTimeout(() => resolve(null), timeoutMs))]);
}

/** The socket on which the running instance takes later launches: a decided exit removes it at once. */
const instanceSocket = (app) => join(app.dirs.runtime, DATA, 'socket');

/**
 * That the program runs on after what the test just did and saw done. A close that ends the program
 * does so in steps of the main loop: it posts an exit request, a later step decides it, and a decided
 * exit removes the instance socket at once, may run the loop for up to a second more while pages take
 * their last events, and saves the store before the process goes. Barrier: two calls of main's page,
 * the second sent once the first is answered. The first reaches the main loop after the close was
 * handled; the second after the first's answer, a step later still; and the second's body is read in
 * yet another step, after the one that would have decided an exit posted by the close. A loop that had
 * ended answers nothing, and the socket tells of an exit decided whose process has not gone yet.
 */
async function stillRunning(app) {
  const barrier = (async () => {
    await run(['/login'], [{ invoke: 'is_logged_in', id: 'barrier' }]);
    await run(['/login'], [{ invoke: 'is_logged_in', id: 'barrier' }]);
    return null;
  })();
  // A program that ends meanwhile says so at once rather than leave the calls to time out.
  barrier.catch(() => {});
  assert.equal(await Promise.race([barrier, app.exited]), null, 'the program is still running');
  assert.ok(existsSync(instanceSocket(app)), 'no exit decided: the instance socket is still there');
  assert.equal(app.running, true, 'the program is still running');
}

const clicksOnMain = async (area) =>
  (await standin.reports({ kind: 'event', channel: '/login', name: 'onLogClick' })).filter((r) => !area || r.payload?.area === area);

/** A script that clicks the exit window's filled or outlined button. */
const clickButton = (variant) =>
  `[...document.querySelectorAll('button')].find((b) => b.dataset.variant === ${JSON.stringify(variant)}).click()`;

/** The quit item of the main menu, chosen with the keyboard: Home, then its last item. */
async function quitFromTheMenu(app) {
  const w = await windowsOf(app);
  await x.focusWindow(w.id('main'));
  // Each key waits for what the last did: F10 selects the bar's first item, Right the next, and
  // on Home its menu opens.
  await x.keyRedraws('F10', w.id('main'), { region: { x: 0, y: 0, width: 400, height: 20 } });
  await x.keyRedraws('Right', w.id('main'), { region: { x: 0, y: 0, width: 400, height: 20 } });
  await x.keyOpensMenu('Right', { pid: app.pid });
  await x.key(['Down', 'End', 'Return'], { delayMs: 100 });
}

// The exit window's page once it has drawn its buttons: the inspector lists the page while it may
// still be starting, and the window can be on screen before its page has run.
async function exitPage(address) {
  const exit = await inspectPage(address, 'app://localhost/exit', { timeoutMs: WAIT });
  await waitFor(() => exit.evaluate("document.querySelectorAll('footer button').length === 2"), { timeoutMs: WAIT, what: 'the exit page drawn' });
  return exit;
}

/**
 * The program's windows by label, looked up once: a window keeps its X id while it is hidden and
 * shown again, and asking about one window is much cheaper than listing them all.
 */
async function activeWindow() {
  const { stdout } = await promisify(execFile)('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: { ...process.env, DISPLAY: x.display } });
  return /(0x[0-9a-f]+)/.exec(stdout)?.[1] ?? null;
}

async function windowsOf(app) {
  const { pid } = app;
  const ids = new Map();
  for (const w of await x.listWindows({ pid: app.pid })) if (!ids.has(w.label) || w.viewable) ids.set(w.label, w.id);
  const id = (label) => {
    assert.ok(ids.has(label), `a window labelled ${label}`);
    return ids.get(label);
  };
  const info = (label) => x.windowInfo(id(label)).catch(() => null);
  const waitUntil = async (label, test, what) => {
    try {
      return await waitFor(async () => test(await info(label)), { timeoutMs: WAIT, intervalMs: 200, what: `${label} ${what}` });
    } catch (error) {
      const now = await x.listWindows({ pid }).catch(() => []);
      error.message += `\nwindows: ${now.map((v) => `${v.label}=${v.id}:${v.mapState}`).join(' ')} (${label} was ${ids.get(label)})`;
      error.message += `\n${app.stderrLines().filter((l) => !parseCall(l) && !parseMenu(l)).slice(-10).join('\n')}`;
      throw error;
    }
  };
  return {
    id,
    close: (label) => x.wmClose(id(label)),
    shown: (label) => waitUntil(label, (w) => w?.viewable, 'shown'),
    // Hidden, and still there: its page is kept. Not minimised.
    hidden: (label) => waitUntil(label, (w) => w && !w.viewable && w.wmState !== 'Iconic', 'hidden'),
    // Minimised by the window manager, with its taskbar button.
    minimized: (label) =>
      waitUntil(label, (w) => w?.wmState === 'Iconic' && !w.netWmState.includes('_NET_WM_STATE_SKIP_TASKBAR'), 'minimised'),
    gone: (label) => waitUntil(label, (w) => w === null, 'destroyed'),
    // The window manager's active window: openbox keeps no focused state on the window itself.
    focused: (label) => waitUntil(label, async () => Number(await activeWindow()) === Number(id(label)), 'focused'),
    isShown: async (label) => (await info(label))?.viewable ?? false,
  };
}

describe('closing a window that stays', () => {
  test('history, info and exit are hidden; exit leaves main open and the program running', async () => {
    const { app, w } = await launch();
    const login = ['/login'];

    // Like every window that the table does not name.
    await run(login, [{ invoke: 'update_history_open' }]);
    await w.shown('history');
    await w.close('history');
    await w.hidden('history');

    // Opened as the user does: the information item of the main menu.
    await x.focusWindow(w.id('main'));
    await x.keyRedraws('F10', w.id('main'), { region: { x: 0, y: 0, width: 400, height: 20 } });
    await x.keyRedraws('Right', w.id('main'), { region: { x: 0, y: 0, width: 400, height: 20 } });
    await x.keyOpensMenu('Right', { pid: app.pid });
    await x.key(['Down', 'Return'], { delayMs: 100 });
    await w.shown('info');
    await w.close('info');
    await w.hidden('info');

    // Shown by closing main on a fresh installation; its own close only hides it, and nothing ends.
    await w.close('main');
    await w.shown('exit');
    await w.close('exit');
    await w.hidden('exit');
    assert.ok(await w.isShown('main'), 'main stays open');
    await stillRunning(app);
  });

  test('account is hidden and brings main forward', async () => {
    const { app, w } = await launch();
    await run(['/login'], [{ invoke: 'gnb_account_open', args: { name: 'N', email: 'n@example.test', theme: 'light', isNew: false } }]);
    await w.shown('account');
    await w.close('account');
    await w.hidden('account');
    await w.focused('main');
  });

  test('website-language is hidden, logs its picker on main and brings main forward', async () => {
    const { app, w } = await launch();
    await run(['/login'], [{ invoke: 'website_translation_language_open', args: { items: '[]', selected: 'en', title: 'Select target language' } }]);
    await w.shown('website-language');
    await w.close('website-language');
    await w.hidden('website-language');
    await waitFor(async () => (await clicksOnMain('lag.tgtdropdown')).length === 1, { timeoutMs: WAIT, what: 'the picker click log on main' });
    assert.deepEqual((await clicksOnMain('lag.tgtdropdown'))[0].payload, { ksc: 'web', area: 'lag.tgtdropdown' });
    await w.focused('main');
  });

  test('popup closes and is gone', async () => {
    const { app } = await launch();
    await run(['/login'], [{ invoke: 'window_open', args: { url: '/popup-page', title: 'Popup', width: 400, height: 300, script: '' } }]);
    await x.waitForWindow('popup', { pid: app.pid, timeoutMs: WAIT });
    const w = await windowsOf(app);
    await w.close('popup');
    await w.gone('popup');
    await stillRunning(app);
  });
});

describe('closing a window that ends the program', () => {
  const cases = [
    ['main while logged out', { loggedIn: false }, async () => {}],
    ['main on the account pages', {}, async () => {
      await run(['/login'], [{ navigate: `${ACCOUNT}/me` }]);
      await standin.waitForReports({ kind: 'ready', channel: '/me', host: 'account' }, { count: 1, timeoutMs: WAIT });
    }],
  ];
  for (const [what, options, prepare] of cases) {
    test(`${what}: ends with code 0 without asking, whatever "quitType" holds`, async () => {
      const { app, w } = await launch({ ...options, store: { quitType: 'background' } });
      await prepare();
      await w.close('main');
      assert.deepEqual(await ended(app), { code: 0, signal: null });
    });
  }

  test('welcome, before the main window shows: ends with code 0', async () => {
    const { app } = await launch({ update: { scenario: 'manual', signature: 'c2ln' } });
    await x.waitForWindow('welcome', { pid: app.pid, timeoutMs: WAIT });
    const w = await windowsOf(app);
    await w.close('welcome');
    assert.deepEqual(await ended(app), { code: 0, signal: null });
  });
});

describe('closing the main window while logged in', () => {
  test('"background" hides main to the tray and the program stays', async () => {
    const { app, w } = await launch({ store: { quitType: 'background' }, tray: true });
    await w.close('main');
    await w.hidden('main');
    assert.equal(await w.isShown('exit'), false, 'nothing asks');
    await stillRunning(app);
  });

  test('"terminate" ends it with code 0', async () => {
    const { app, w } = await launch({ store: { quitType: 'terminate' } });
    await w.close('main');
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    assert.deepEqual(readStore(app), { quitType: 'terminate' }, 'the store as it was');
  });

  test('the exit window\'s remembered "Run in the Background" is what the next close obeys', async () => {
    const { app, address, w } = await launch({ inspector: true, tray: true });
    await w.close('main');
    await w.shown('exit');
    assert.ok(await w.isShown('main'), 'main stays while the user decides');
    const exit = await exitPage(address);
    await exit.evaluate("document.querySelector('#noDisplay').click()");
    await exit.evaluate(clickButton('filled'));
    await w.hidden('main');
    await w.hidden('exit');
    await waitFor(() => readStore(app)?.quitType === 'background', { timeoutMs: WAIT, what: 'the stored choice' });
    await waitFor(async () => (await clicksOnMain('mau.finishback')).length === 1, { timeoutMs: WAIT, what: 'the answer logged on main' });
    exit.close();

    // Back from the tray (as its double click does), then closed again: no question this time.
    await run(['/login'], [{ invoke: 'show_main' }]);
    await w.shown('main');
    await w.close('main');
    await w.hidden('main');
    assert.equal(await w.isShown('exit'), false, 'nothing asks');
    await stillRunning(app);
  });

  test('the exit window keeps a ticked box while the focus goes elsewhere and back, and asks afresh when shown again', async () => {
    const { app, address, w } = await launch({ inspector: true });
    await w.close('main');
    await w.shown('exit');
    const exit = await exitPage(address);
    const ticked = () => exit.evaluate("document.querySelector('#noDisplay').checked");
    await exit.evaluate("document.querySelector('#noDisplay').click()");
    await waitFor(ticked, { timeoutMs: WAIT, what: 'the box ticked' });
    await x.focusWindow(w.id('main'));
    await w.focused('main');
    await x.focusWindow(w.id('exit'));
    await w.focused('exit');
    assert.equal(await ticked(), true, 'a focus alone keeps the box');

    await w.close('exit');
    await w.hidden('exit');
    await w.close('main');
    await w.shown('exit');
    await waitFor(async () => !(await ticked()), { timeoutMs: WAIT, what: 'the box unticked' });
    exit.close();
    await stillRunning(app);
  });

  test('after "Run in the Background" was stored, a switch back to asking in the settings brings the exit window\'s box back at the next close', async () => {
    const { app, address, w } = await launch({ store: { quitType: 'background' }, inspector: true, tray: true });
    const exit = await inspectPage(address, 'app://localhost/exit', { timeoutMs: WAIT });
    const boxShown = () => exit.evaluate("!!document.querySelector('#noDisplay')");
    // The quit item still asks with "background" stored, without the box: the window hides again.
    await quitFromTheMenu(app);
    await w.shown('exit');
    await waitFor(async () => (await exit.evaluate("document.querySelectorAll('footer button').length === 2")) && !(await boxShown()), {
      timeoutMs: WAIT,
      what: 'the exit window without its box',
    });
    await w.close('exit');
    await w.hidden('exit');

    // The settings window, from the main menu, as the user opens it; "Ask" chosen there.
    await x.focusWindow(w.id('main'));
    await x.key('F10');
    await x.key(['Right', 'Right', 'Down', 'Down', 'Return'], { delayMs: 100 });
    await w.shown('setting');
    const setting = await inspectPage(address, 'app://localhost/setting', { timeoutMs: WAIT });
    await setting.evaluate(`(() => {
      document.querySelector('[data-section="exit"] [role="button"]').click();
      document.querySelector('input[name="exitType"][value="answer"]').click();
    })()`);
    await waitFor(() => readStore(app)?.quitType === 'answer', { timeoutMs: WAIT, what: '"answer" stored' });
    setting.close();

    await w.close('main');
    await w.shown('exit');
    await waitFor(boxShown, { timeoutMs: WAIT, what: 'the box back in the exit window' });
    assert.equal(await exit.evaluate("document.querySelector('#noDisplay').checked"), false);
    exit.close();
    await stillRunning(app);
  });

  test('the exit window\'s remembered "Exit" ends with code 0 and the choice stored', async () => {
    const { app, address, w } = await launch({ inspector: true });
    await w.close('main');
    await w.shown('exit');
    const exit = await exitPage(address);
    await exit.evaluate("document.querySelector('#noDisplay').click()");
    // Clicked once the inspector has its answer: the click ends the program.
    await exit.evaluate(`void setTimeout(() => ${clickButton('outlined')}, 50)`);
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    assert.equal(readStore(app)?.quitType, 'terminate');
  });
});

describe('the background with no tray to show the icon', () => {
  test('both ways minimise main instead of hiding it; once a tray runs, the next one hides it', async () => {
    const { app, address, w } = await launch({ store: { quitType: 'background' }, inspector: true });
    // Closing main with "background" stored.
    await w.close('main');
    await w.minimized('main');
    await stillRunning(app);

    // Back, as from the taskbar; then the exit window's "Run in the Background".
    await run(['/login'], [{ invoke: 'show_main' }]);
    await w.shown('main');
    await quitFromTheMenu(app);
    await w.shown('exit');
    const exit = await exitPage(address);
    await exit.evaluate(clickButton('filled'));
    await w.hidden('exit');
    await w.minimized('main');
    exit.close();

    // An XEmbed tray comes: from now on main goes to it.
    const env = { ...process.env, DISPLAY: x.display };
    const trayer = startProcess('trayer', ['--edge', 'bottom', '--align', 'left', '--widthtype', 'request', '--height', '32', '--SetDockType', 'false', '--SetPartialStrut', 'false'], { name: 'trayer', env });
    launched.push(trayer);
    await x.waitForOtherWindow({ wmClass: 'trayer' }, { viewable: false, timeoutMs: WAIT });
    await run(['/login'], [{ invoke: 'show_main' }]);
    await w.shown('main');
    await w.close('main');
    await w.hidden('main');
    await stillRunning(app);
  });
});

describe('a launch while the program is ending', () => {
  test('waits for it to end and starts as the first instance', async () => {
    const { app, address, w } = await launch({ inspector: true });
    await w.close('main');
    await w.shown('exit');
    const exit = await exitPage(address);
    // Main's page busy: the exit waits for the last click log to reach it.
    await standin.queue('/login', [{ eval: '0', id: 'busy-next' }, { eval: 'const end = Date.now() + 8000; while (Date.now() < end);' }]);
    await standin.waitForReports({ id: 'busy-next' }, { count: 1, timeoutMs: WAIT });
    const mark = app.mark();
    await exit.evaluate(`void setTimeout(() => ${clickButton('outlined')}, 50)`);
    await app.waitForLine(callPattern({ label: 'exit', origin: 'app://localhost', command: 'terminate', admitted: true }), { after: mark, stream: 'stderr', timeoutMs: WAIT });
    const next = await launchApp({ binary: BINARY, like: app, name: 'next' });
    launched.unshift(next);
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    await next.waitForLine(/^=> version: /, { timeoutMs: WAIT });
    // Its own first window, welcome or main, as a first start shows it.
    const own = async () => (await x.listWindows({ pid: next.pid })).some((v) => v.viewable && ['main', 'welcome'].includes(v.label));
    await waitFor(own, { timeoutMs: 2 * WAIT, intervalMs: 500, what: 'a window of the new launch' });
    assert.ok(next.running, 'the new launch runs on as the program');
  });
});

describe('what is sent on the way out', () => {
  test('the exit window\'s "mau.finishclose" reaches main before the program ends', async () => {
    const { app, address, w } = await launch({ inspector: true });
    await w.close('main');
    await w.shown('exit');
    const exit = await exitPage(address);
    // Clicked once the inspector has its answer: the click ends the program.
    await exit.evaluate(`void setTimeout(() => ${clickButton('outlined')}, 50)`);
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    assert.equal((await clicksOnMain('mau.finishclose')).length, 1);
  });

  test('the quit item\'s "mau.finish" reaches main before the program ends', async () => {
    const { app } = await launch({ store: { quitType: 'terminate' } });
    await quitFromTheMenu(app);
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    assert.equal((await clicksOnMain('mau.finish')).length, 1);
  });
});

describe('the quit item and the session', () => {
  test('a page\'s "plugin:process|exit" is asked like the quit item: with "answer" stored the exit window opens', async () => {
    const { app, w } = await launch({ store: { quitType: 'answer' } });
    await run(['/login'], [{ invoke: 'plugin:process|exit', args: { code: 0 } }]);
    await w.shown('exit');
    assert.ok(await w.isShown('main'), 'main stays while the user decides');
    await stillRunning(app);
  });

  test('SIGTERM ends the program with code 0 without asking, and the store stays whole', async () => {
    const { app, address } = await launch({ store: { quitType: 'answer', other: { kept: [1, 2] } }, inspector: true });
    // A change the store has not saved yet.
    const setting = await inspectPage(address, 'app://localhost/setting', { timeoutMs: WAIT });
    await setting.evaluate("window.__DIDI__.store.set('tarova-didi-store.bin', 'globalShortCut', 'disabled')");
    setting.close();
    process.kill(app.pid, 'SIGTERM');
    assert.deepEqual(await ended(app), { code: 0, signal: null });
    assert.deepEqual(readStore(app), { quitType: 'answer', other: { kept: [1, 2] }, globalShortCut: 'disabled' });
  });
});
