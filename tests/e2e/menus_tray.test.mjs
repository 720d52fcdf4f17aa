// The tray and the menus as a desktop with a StatusNotifier host sees them: a watcher of the tests'
// own (bin/sni_host) on the program's session bus sees the tray item come and go with the login
// changes that the service page reports, reads its menu through dbusmenu and clicks its items the
// way a panel does. Also the history items of the main menu following the main window's page, the
// login state that the pages can ask for, and the mini window that a login makes.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import { BINARY, BUILD, cleanup, launchApp, run as runProcess, startDbus, startProcess, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { lastMenu } from './lib/trace_lines.mjs';

const WEB = 'http://127.0.0.2:18080';
const SNI_HOST = join(BUILD, 'bin', 'sni_host');
const XEMBED_ICONS = join(BUILD, 'bin', 'xembed_icons');
const WAIT = 30000;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);
const launched = [];
afterEach(async () => {
  for (const stop of launched.splice(0)) await stop();
});

/** The watcher's JSON lines so far. */
const watcherEvents = (watcher) =>
  watcher
    .stdoutLines()
    .map((line) => JSON.parse(line))
    .filter((e) => e.event === 'registered' || e.event === 'unregistered');

/** A host's call on the item: props, layout, click ID or activate. */
async function host(bus, ...args) {
  const { stdout } = await runProcess(SNI_HOST, args, { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
  const reply = JSON.parse(stdout.trim());
  assert.equal(reply.error, undefined, `sni_host ${args.join(' ')}: ${reply.error}`);
  return reply;
}

/**
 * Returns once the program has handled what its bus told it about the watcher (there or not) and
 * whatever that led it to send: it exports its item as it learns of the watcher, and answers a
 * second call on it only after the replies it had then (the one to its name request, say); a
 * watcher here has had anything the item sent it before it passes its barrier, which it prints.
 */
async function settle(bus, app) {
  const { stdout } = await runProcess(SNI_HOST, ['settle', String(app.pid)], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    timeoutMs: WAIT,
  });
  const reply = JSON.parse(stdout.trim());
  assert.equal(reply.error, undefined, `sni_host settle: ${reply.error}`);
}

/** The labels of the tray menu's top level, "-" for a separator. */
const labels = (layout) => layout.items.map((i) => (i.type === 'separator' ? '-' : i.label));

/** Queues steps on the page of `channel` and waits for the report of the last one. */
const steps = (channel, list) => standin.drive(channel, list, { timeoutMs: WAIT });

const login = (isLogin) => steps('/login', [{ emit: 'onLoginChanged', payload: { isLogin } }]);
const isLoggedIn = async () => (await steps('/login', [{ invoke: 'is_logged_in', args: {} }])).value;

/** The program on its main window's login page, with a watcher on its bus from the start. */
async function launch() {
  await standin.reset();
  const bus = await startDbus();
  const watcher = startProcess(SNI_HOST, ['watch'], { name: 'sni-watcher', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address } });
  launched.push(() => watcher.stop());
  await watcher.waitForLine(/"event":"ready"/, { timeoutMs: WAIT });
  const app = await launchApp({ binary: BINARY, display: x.display, bus });
  launched.unshift(() => app.stop());
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: WAIT });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: WAIT });
  await steps('/login', [
    { listen: 'onLogClick' },
    { listen: 'onNavigateUrl' },
    { listen: 'onAccountMenuSelect', id: 'listening' },
  ]);
  return { app, bus, watcher };
}

/** Waits until the watcher lists the item (true) or no longer does (false); the item's bus name. */
async function itemListed(watcher, listed) {
  let service = null;
  await waitFor(
    () => {
      const events = watcherEvents(watcher);
      const last = events.at(-1);
      service = last?.service ?? null;
      return listed ? last?.event === 'registered' : !last || last.event === 'unregistered';
    },
    { timeoutMs: WAIT, what: listed ? 'the tray item registered' : 'the tray item gone' },
  );
  return service;
}

/** Clicks the tray menu's entry with this label. */
async function clickTray(bus, service, label) {
  const entry = (await host(bus, 'layout', service)).items.find((i) => i.label === label);
  assert.ok(entry, `a tray entry "${label}"`);
  await host(bus, 'click', service, String(entry.id));
}

const events = async (name, since) => standin.reports({ kind: 'event', channel: '/login', name, since });

const LOGGED_IN_MENU = [
  'Text translation',
  'Image translation',
  'Document translation',
  'Website translation',
  '-',
  'Capture and Translate Image',
  '-',
  'Log out',
  'Settings',
  '-',
  'Exit',
];

describe('the tray under a StatusNotifier host', () => {
  test('the item shows only while logged in, with the menu of the last login change', async () => {
    const { app, watcher, bus } = await launch();
    assert.equal(await isLoggedIn(), false);
    // Barrier: the watcher's own barrier, passed after the program has handled the watcher's
    // presence and the reply to a name request that would have led to a registration; the
    // watcher prints it after any registration that came before.
    await settle(bus, app);
    await watcher.waitForLine(/"event":"barrier"/, { timeoutMs: WAIT });
    assert.deepEqual(watcherEvents(watcher), [], 'hidden while logged out');

    await login(true);
    const service = await itemListed(watcher, true);
    assert.equal(await isLoggedIn(), true);
    const props = await host(bus, 'props', service);
    assert.equal(props.Id, 'tarova-didi');
    assert.equal(props.ItemIsMenu, false, 'a primary click activates it');
    assert.ok(props.IconPixmap.length > 0 && props.IconPixmap.every((p) => p.bytes === p.width * p.height * 4), JSON.stringify(props.IconPixmap));
    assert.deepEqual(labels(await host(bus, 'layout', service)), LOGGED_IN_MENU);

    await login(false);
    await itemListed(watcher, false);
    assert.equal(await isLoggedIn(), false);

    // Changes close together: the menus and the tray follow the last one.
    await steps('/login', [
      { emit: 'onLoginChanged', payload: { isLogin: true } },
      { emit: 'onLoginChanged', payload: [false] },
      { emit: 'onLoginChanged', payload: { is_login: true } },
    ]);
    const again = await itemListed(watcher, true);
    assert.equal(await isLoggedIn(), true);
    await waitFor(async () => labels(await host(bus, 'layout', again)).includes('Log out'), { timeoutMs: WAIT, what: 'the logged-in tray menu' });
    assert.deepEqual(labels(await host(bus, 'layout', again)), LOGGED_IN_MENU);

    // A payload that does not read changes nothing.
    await steps('/login', [{ emit: 'onLoginChanged', payload: { is_login: 'false' } }]);
    assert.equal(await isLoggedIn(), true);
  });

  test('its items do what their ids say, and Activate brings main back', async () => {
    const { app, watcher, bus } = await launch();
    await login(true);
    const service = await itemListed(watcher, true);

    let since = await standin.mark();
    await clickTray(bus, service, 'Image translation');
    await waitFor(async () => (await events('onNavigateUrl', since)).length === 1, { timeoutMs: WAIT, what: 'onNavigateUrl' });
    assert.deepEqual((await events('onNavigateUrl', since)).map((e) => e.payload), ['/image']);
    assert.deepEqual((await events('onLogClick', since)).map((e) => e.payload), [{ ksc: 'desktop', area: 'mau.image' }]);

    since = await standin.mark();
    await clickTray(bus, service, 'Log out');
    await waitFor(async () => (await events('onAccountMenuSelect', since)).length === 1, { timeoutMs: WAIT, what: 'onAccountMenuSelect' });
    assert.deepEqual((await events('onAccountMenuSelect', since))[0].payload, { type: 'logout' });
    assert.deepEqual((await events('onLogClick', since)).map((e) => e.payload.area), ['mau.logout']);

    since = await standin.mark();
    await clickTray(bus, service, 'Settings');
    await x.waitForWindow('setting', { pid: app.pid, timeoutMs: WAIT });
    await waitFor(async () => (await events('onLogClick', since)).length === 1, { timeoutMs: WAIT, what: 'the settings click log' });
    assert.equal((await events('onLogClick', since))[0].payload.area, 'mau.set');

    // Hidden to the tray, then the panel's primary click on the item.
    await steps('/login', [{ invoke: 'background', args: {} }]);
    await x.waitForWindowHidden('main', { pid: app.pid, timeoutMs: WAIT });
    await host(bus, 'activate', service);
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  });
});

describe('the tray in an XEmbed tray, with no StatusNotifier watcher', () => {
  const xenv = () => ({ ...process.env, DISPLAY: x.display });

  /** The viewable windows of the program that are not its own labelled windows, with their geometry. */
  async function unlabelledWindows(app) {
    const { stdout } = await runProcess('xdotool', ['search', '--pid', String(app.pid)], { env: xenv() }).catch(() => ({ stdout: '' }));
    const found = [];
    for (const id of stdout.split('\n').filter(Boolean)) {
      const props = await runProcess('xprop', ['-id', id, 'WM_WINDOW_ROLE', '_NET_WM_WINDOW_TYPE'], { env: xenv() }).catch(() => null);
      const info = await runProcess('xwininfo', ['-id', id], { env: xenv() }).catch(() => null);
      if (!props || !info || /WM_WINDOW_ROLE\(STRING\) = /.test(props.stdout)) continue;
      if (!/Map State: IsViewable/.test(info.stdout)) continue;
      const num = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info.stdout)?.[1]);
      found.push({
        id,
        popupMenu: /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(props.stdout),
        x: num('Absolute upper-left X'),
        y: num('Absolute upper-left Y'),
        width: num('Width'),
        height: num('Height'),
      });
    }
    return found;
  }
  const trayIcon = async (app) => (await unlabelledWindows(app)).find((w) => !w.popupMenu && w.width <= 64 && w.height <= 64) ?? null;

  test('the icon shows while logged in; a double click brings main back, a left click opens the menu', async () => {
    const trayer = startProcess('trayer', ['--edge', 'bottom', '--align', 'left', '--widthtype', 'request', '--height', '32', '--SetDockType', 'false', '--SetPartialStrut', 'false'], { name: 'trayer', env: xenv() });
    launched.push(() => trayer.stop());
    await x.waitForOtherWindow({ wmClass: 'trayer' }, { viewable: false, timeoutMs: WAIT });
    await standin.reset();
    const app = await launchApp({ binary: BINARY, display: x.display });
    launched.unshift(() => app.stop());
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: WAIT });
    const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
    // Barrier: a call of the page, which finishes the program's start (the tray made, the set-up
    // that hides it); the program has learnt that no watcher runs (and made the icon, were it to
    // show it); then a ping of main, answered on the program's X connection after the icon's dock
    // request; then two icons of another client, docked after it, each embedded once the tray has
    // embedded and mapped whatever asked before.
    await isLoggedIn();
    await settle(app.bus, app);
    await runProcess(XEMBED_ICONS, [String(main.id)], { env: xenv(), timeoutMs: WAIT });
    assert.equal(await trayIcon(app), null, 'no icon while logged out');

    await login(true);
    const icon = await waitFor(() => trayIcon(app), { timeoutMs: WAIT, what: 'the tray icon in the XEmbed tray' });
    const middle = { x: icon.x + Math.floor(icon.width / 2), y: icon.y + Math.floor(icon.height / 2) };

    await steps('/login', [{ invoke: 'background', args: {} }]);
    await x.waitForWindowHidden('main', { pid: app.pid, timeoutMs: WAIT });
    await x.click({ ...middle, repeat: 2 });
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });

    // A left click, once the double-click time has passed, opens the menu; the keyboard picks
    // Settings, the seventh item.
    await x.click(middle);
    await waitFor(async () => (await unlabelledWindows(app)).some((w) => w.popupMenu), { timeoutMs: WAIT, what: 'the tray menu' });
    await x.key(['Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Down', 'Return'], { delayMs: 100 });
    await x.waitForWindow('setting', { pid: app.pid, timeoutMs: WAIT });

    await login(false);
    await waitFor(async () => (await trayIcon(app)) === null, { timeoutMs: WAIT, what: 'the icon gone' });
  });
});

describe('the main menu and the mini window', () => {
  /** The last menu of main that the test build printed. */
  const menuDump = (app) => {
    return lastMenu(app.stderrLines(), 'main');
  };
  const historyEnabled = (app) => {
    const items = menuDump(app)?.items ?? [];
    return [items[0]?.enabled, items[1]?.enabled];
  };

  test('the history items follow the page of main; the login change rebuilds the menu', async () => {
    const { app } = await launch();
    await login(true);
    await waitFor(() => menuDump(app)?.items.length === 5, { timeoutMs: WAIT, what: 'the logged-in menu' });
    const cases = [
      ['/image', false],
      ['/website', true],
      ['/?sl=auto&tl=auto&text=', false],
      ['/docs/1', false],
      ['/login?url=x', true],
    ];
    for (const [path, enabled] of cases) {
      await steps('/login', [{ pushState: path }]);
      await waitFor(() => historyEnabled(app).every((e) => e === enabled), { timeoutMs: WAIT, what: `history items ${enabled} on ${path}` });
    }
    await login(false);
    await waitFor(() => menuDump(app)?.items.length === 4, { timeoutMs: WAIT, what: 'the logged-out menu' });
  });

  test('a login makes the hidden mini window on the mini page, with its bounds and no taskbar button', async () => {
    const { app } = await launch();
    const since = await standin.mark();
    await login(true);
    const mini = await waitFor(async () => (await x.listWindows({ pid: app.pid })).find((w) => w.label === 'mini'), { timeoutMs: WAIT, what: 'the mini window' });
    // The login page, which sends a logged-in user on to the page it names.
    const [page] = await standin.waitForRequests({ since, host: 'web', path: '/mini' }, { count: 1, timeoutMs: WAIT });
    assert.deepEqual(page.query, { sl: 'auto', tl: 'auto', text: '' });
    const [request] = (await standin.requests({ since, host: 'web', path: '/login' })).filter((r) => r.seq < page.seq);
    assert.ok(request, 'the mini window opened the login page first');
    assert.equal(request.query.url, `${WEB}/mini?sl=auto&tl=auto&text=`);
    for (const r of [request, page]) assert.match(r.userAgent, / ZuroDesktop,TarovaDidiApp\/WIN,v1\.4\.0$/);
    const info = await x.windowInfo(mini.id);
    assert.equal(info.viewable, false, 'built hidden');
    assert.deepEqual([info.width, info.height], [400, 645]);

    // With main hidden, the copy gesture brings it up with the copied text.
    await standin.waitForReports({ kind: 'ready', channel: '/mini' }, { count: 1, timeoutMs: WAIT });
    await steps('/mini', [{ listen: 'onTranslationReady' }]);
    await steps('/login', [{ invoke: 'background', args: {} }]);
    await x.waitForWindowHidden('main', { pid: app.pid, timeoutMs: WAIT });
    const xenv = { ...process.env, DISPLAY: x.display };
    const owner = startProcess(join(BUILD, 'bin', 'clipboard_owner'), ['mini text'], { name: 'owner', env: xenv });
    await owner.waitForLine(/^owned$/, { timeoutMs: WAIT });
    const focus = startProcess('xmessage', ['-title', 'mini-focus', 'keys land here'], { name: 'xmessage', env: xenv });
    launched.push(() => focus.stop(), () => owner.stop());
    const found = await x.waitForOtherWindow({ title: 'mini-focus' }, { timeoutMs: WAIT });
    await runProcess('xdotool', ['windowfocus', '--sync', found.id], { env: xenv });
    await runProcess('xdotool', ['keydown', '37', 'key', '54', 'sleep', '0.1', 'key', '54', 'keyup', '37'], { env: xenv });
    await x.waitForWindow('mini', { pid: app.pid, timeoutMs: WAIT });
    const [ready] = await standin.waitForReports({ kind: 'event', channel: '/mini', name: 'onTranslationReady' }, { count: 1, timeoutMs: WAIT });
    assert.equal(ready.payload, 'mini%20text');
    const shown = await x.windowInfo(mini.id);
    assert.deepEqual([shown.width, shown.height], [400, 645]);
    const { stdout } = await runProcess('xprop', ['-id', String(mini.id), 'WM_NORMAL_HINTS', '_NET_WM_STATE'], { env: xenv });
    assert.match(stdout, /program specified minimum size: 400 by 645/);
    assert.match(stdout, /program specified maximum size: 400 by 890/);
    assert.match(stdout, /_NET_WM_STATE_SKIP_TASKBAR/);
    assert.match(stdout, /_NET_WM_STATE_ABOVE/);

    // Another login keeps the one window; logging out leaves it.
    await login(true);
    await login(false);
    // Barrier: a later call of the same page, answered after the logout has been handled.
    assert.equal(await isLoggedIn(), false);
    assert.equal((await x.listWindows({ pid: app.pid })).filter((w) => w.label === 'mini').length, 1);
  });
});
