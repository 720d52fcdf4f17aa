// Self-test of the e2e harness against a real Xvfb: windows made with a tiny X client of known role,
// colour and geometry must come back through listWindows, screenshots, xdotool and closeWindow; the
// app launcher must give a clean, private environment and leave no process behind.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { after, before, describe, test } from 'node:test';

import {
  cleanup,
  imageStats,
  isBlank,
  launchApp,
  makeTempDir,
  pixelAt,
  readPixels,
  startXorgDummy,
  startXvfb,
  xorgDummyAvailable,
} from './lib/harness.mjs';
import { readWindows, windowConnection } from './lib/windows.mjs';
import { toolWindows } from './lib/xtools.mjs';
import { ATOM, EVENT, EVENT_MASK, X11Client } from './lib/x11.mjs';

after(cleanup);

const RED = { r: 255, g: 0, b: 0 };
const BLACK = { r: 0, g: 0, b: 0 };
const BLUE = { r: 0, g: 0, b: 255 };

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

describe('Xvfb display', () => {
  let x;
  let client;
  let probe;
  const shots = () => makeTempDir('tarova-shots-');

  before(async () => {
    x = await startXvfb();
    client = await X11Client.connect(x.display);
    const input = EVENT_MASK.KeyPress | EVENT_MASK.ButtonPress;
    probe = client.createWindow({ x: 10, y: 20, width: 200, height: 100, background: 0xff0000, eventMask: input });
    await client.setTextProperty(probe, 'WM_WINDOW_ROLE', 'probe');
    await client.setTextProperty(probe, '_GTK_THEME_VARIANT', 'dark', 'UTF8_STRING');
    await client.setTextProperty(probe, 'WM_NAME', 'Probe "one"');
    await client.setTextProperty(probe, 'WM_CLASS', 'tarova-didi\0Tarova-didi\0');
    client.setProperty(probe, await client.atom('_NET_WM_PID'), ATOM.CARDINAL, [4242], 32);
    const hidden = client.createWindow({ x: 300, y: 300, width: 50, height: 60, background: 0x00ff00 });
    await client.setTextProperty(hidden, 'WM_WINDOW_ROLE', 'hidden-one');
    const plain = client.createWindow({ x: 400, y: 10, width: 30, height: 30, background: 0x0000ff });
    client.map(probe);
    client.map(plain);
    await client.sync();
  });

  after(() => client?.close());

  test('is 1920x1080 with one monitor and answers screenshots of its root', async () => {
    assert.match(x.display, /^:\d+$/);
    const monitors = await x.listMonitors();
    assert.deepEqual(monitors.map((m) => [m.x, m.y, m.width, m.height]), [[0, 0, 1920, 1080]]);
    const root = await x.screenshot('root', `${shots()}/root.png`);
    const stats = await imageStats(root);
    assert.deepEqual([stats.width, stats.height], [1920, 1080]);
    assert.equal(await isBlank(root), false, 'the red and blue windows are on the root');
    assert.deepEqual(await pixelAt(root, 15, 25), RED);
    assert.deepEqual(await pixelAt(root, 1000, 1000), BLACK);
  });

  const expected = [
    {
      label: 'probe',
      viewable: true,
      mapState: 'IsViewable',
      geometry: [10, 20, 200, 100],
      theme: 'dark',
      pid: 4242,
      title: 'Probe "one"',
      wmClass: ['tarova-didi', 'Tarova-didi'],
    },
    {
      label: 'hidden-one',
      viewable: false,
      mapState: 'IsUnMapped',
      geometry: [300, 300, 50, 60],
      theme: null,
      pid: null,
      title: null,
      wmClass: null,
    },
  ];
  for (const want of expected) {
    test(`reads the window labelled ${want.label}`, async () => {
      const win = await x.findWindow(want.label);
      assert.ok(win, `no window ${want.label}`);
      assert.equal(win.viewable, want.viewable);
      assert.equal(win.mapState, want.mapState);
      assert.deepEqual([win.x, win.y, win.width, win.height], want.geometry);
      assert.equal(win.themeVariant, want.theme);
      assert.equal(win.pid, want.pid);
      assert.equal(win.title, want.title);
      assert.deepEqual(win.wmClass, want.wmClass);
    });
  }

  test('lists only labelled windows unless asked for all', async () => {
    const labelled = await x.listWindows();
    assert.deepEqual(labelled.map((w) => w.label).sort(), ['hidden-one', 'probe']);
    const everything = await x.listWindows({ all: true });
    assert.ok(everything.some((w) => w.label === null && w.width === 30 && w.viewable));
    assert.deepEqual((await x.listWindows({ pid: 4242 })).map((w) => w.label), ['probe']);
  });

  test('waits for shown and hidden windows, and gives up on missing ones', async () => {
    assert.equal((await x.waitForWindow('probe', { timeoutMs: 3000 })).label, 'probe');
    assert.equal((await x.waitForWindowHidden('hidden-one', { timeoutMs: 3000 })).label, 'hidden-one');
    assert.equal(await x.findWindow('missing'), null);
    assert.equal(await x.findWindow('hidden-one', { viewable: true }), null);
    await assert.rejects(x.waitForWindow('missing', { timeoutMs: 300 }), /labelled "missing"/);
  });

  test('a screenshot of one window holds only that window', async () => {
    const file = await x.screenshot('probe', `${shots()}/probe.png`);
    const stats = await imageStats(file);
    assert.deepEqual([stats.width, stats.height], [200, 100]);
    assert.equal(await isBlank(file), true, 'one flat colour');
    assert.deepEqual(await pixelAt(file, 199, 99), RED);
    await assert.rejects(x.screenshot('hidden-one', `${shots()}/none.png`), /no viewable window/);
  });

  test('a part of a screenshot is measured on its own', async () => {
    const root = await x.screenshot('root', `${shots()}/root-parts.png`);
    assert.equal(await isBlank(root, { region: { x: 10, y: 20, width: 200, height: 100 } }), true, 'all red');
    assert.equal(await isBlank(root, { region: { x: 0, y: 0, width: 50, height: 50 } }), false, 'red on black');
    const plain = await readPixels(root, { region: { x: 395, y: 10, width: 40, height: 30 } });
    assert.deepEqual([plain.width, plain.height], [40, 30]);
    assert.deepEqual([plain.at(4, 0), plain.at(5, 0), plain.at(34, 29), plain.at(35, 29)], [BLACK, BLUE, BLUE, BLACK]);
  });

  test('clicks and keys reach the window through xdotool', async () => {
    await x.click({ window: 'probe', x: 5, y: 5, button: 3 });
    const press = await client.waitForEvent((e) => e.code === EVENT.ButtonPress, 3000);
    assert.deepEqual([press.window, press.detail], [probe, 3]);
    assert.deepEqual(await x.pointerLocation(), { x: 15, y: 25 }, 'where xdotool moved the pointer');
    // Again where the pointer already is.
    await x.click({ window: 'probe', x: 5, y: 5, button: 1 });
    const again = await client.waitForEvent((e) => e.code === EVENT.ButtonPress && e.detail === 1, 3000);
    assert.equal(again.window, probe);
    await x.focusWindow('probe');
    await x.key('a');
    await x.type('b');
    const keys = await client.waitForEvent(
      () => client.events.filter((e) => e.code === EVENT.KeyPress && e.window === probe).length >= 2,
      3000,
    );
    assert.ok(keys);
  });

  test('closeWindow asks the owner to close, as a window manager does', async () => {
    await x.closeWindow('probe');
    const message = await client.waitForEvent((e) => e.code === EVENT.ClientMessage, 3000);
    assert.equal(message.window, probe);
    assert.equal(message.type, await client.atom('WM_PROTOCOLS'));
    assert.equal(message.data32[0], await client.atom('WM_DELETE_WINDOW'));
    assert.ok(await x.findWindow('probe', { viewable: true }), 'asking does not close it');
    client.unmap(probe);
    await client.sync();
    assert.equal((await x.waitForWindowHidden('probe', { timeoutMs: 3000 })).mapState, 'IsUnMapped');
  });
});

describe('windows read over the X protocol', () => {
  let x;
  let client;
  const made = {};

  // A scene with what the readers have to tell apart: text in Latin-1, UTF-8 and compound text,
  // empty text, lists, window-manager states, windows inside a frame (and one too deep to list),
  // borders, unmapped and unviewable windows.
  before(async () => {
    x = await startXvfb({ width: 800, height: 600 });
    client = await X11Client.connect(x.display);
    const atom = (name) => client.atom(name);
    const text = (win, name, value, type = ATOM.STRING) => client.setProperty(win, name, type, value, 8);
    const utf8 = await atom('UTF8_STRING');

    made.frame = client.createWindow({ x: 50, y: 60, width: 300, height: 200, borderWidth: 2 });
    text(made.frame, ATOM.WM_NAME, Buffer.from('Fenêtre à part', 'latin1'));
    made.inner = client.createWindow({ parent: made.frame, x: 5, y: 7, width: 100, height: 80, borderWidth: 3 });
    await client.setTextProperty(made.inner, 'WM_WINDOW_ROLE', 'inner');
    text(made.inner, await atom('_NET_WM_NAME'), 'Вход — 入口', utf8);
    text(made.inner, ATOM.WM_NAME, 'fallback');
    text(made.inner, await atom('WM_CLASS'), 'tarova-didi\0Tarova-didi\0');
    await client.setTextProperty(made.inner, '_GTK_THEME_VARIANT', 'dark', 'UTF8_STRING');
    client.setProperty(made.inner, await atom('_NET_WM_PID'), ATOM.CARDINAL, [777], 32);
    client.setProperty(made.inner, await atom('_NET_WM_STATE'), 4, [await atom('_NET_WM_STATE_ABOVE'), await atom('_NET_WM_STATE_SKIP_TASKBAR')], 32);
    client.setProperty(made.inner, await atom('WM_STATE'), await atom('WM_STATE'), [1, 0], 32);
    client.setProperty(made.inner, await atom('WM_TRANSIENT_FOR'), ATOM.WINDOW, [made.frame], 32);
    made.deep = client.createWindow({ parent: made.inner, x: 1, y: 1, width: 10, height: 10 });
    await client.setTextProperty(made.deep, 'WM_WINDOW_ROLE', 'too-deep');
    made.unmappedChild = client.createWindow({ parent: made.frame, x: 150, y: 10, width: 40, height: 30 });
    await client.setTextProperty(made.unmappedChild, 'WM_WINDOW_ROLE', 'unmapped-child');

    made.closed = client.createWindow({ x: 400, y: 300, width: 120, height: 90 });
    made.unviewable = client.createWindow({ parent: made.closed, x: 10, y: 20, width: 30, height: 40 });
    await client.setTextProperty(made.unviewable, 'WM_WINDOW_ROLE', 'unviewable');

    made.iconic = client.createWindow({ x: 600, y: 10, width: 50, height: 50 });
    await client.setTextProperty(made.iconic, 'WM_WINDOW_ROLE', 'iconic');
    text(made.iconic, await atom('_NET_WM_NAME'), '', utf8);
    text(made.iconic, ATOM.WM_NAME, 'Plain');
    text(made.iconic, await atom('WM_CLASS'), '');
    client.setProperty(made.iconic, await atom('WM_STATE'), await atom('WM_STATE'), [3, 0], 32);
    client.setProperty(made.iconic, await atom('_NET_WM_STATE'), 4, [], 32);

    made.compound = client.createWindow({ x: -20, y: 500, width: 60, height: 30 });
    await client.setTextProperty(made.compound, 'WM_WINDOW_ROLE', 'compound');
    // ESC % G switches to UTF-8, ESC % @ back.
    const switching = Buffer.concat([Buffer.from('a '), Buffer.from([0x1b, 0x25, 0x47]), Buffer.from('Ж', 'utf8'), Buffer.from([0x1b, 0x25, 0x40])]);
    text(made.compound, ATOM.WM_NAME, switching, await atom('COMPOUND_TEXT'));

    for (const win of [made.frame, made.inner, made.deep, made.unviewable, made.iconic, made.compound]) client.map(win);
    await client.sync();
  });

  after(() => client?.close());

  test('lists the windows as xwininfo and xprop print them, in the same order', async () => {
    const expected = await toolWindows(x.display);
    assert.deepEqual(await x.listWindows({ all: true }), expected);
    assert.deepEqual(
      (await x.listWindows()).map((w) => w.label),
      ['compound', 'iconic', 'unviewable', 'unmapped-child', 'inner'],
      'the labelled ones, top of the stack first, a frame before its clients, none deeper',
    );
    assert.deepEqual((await x.listWindows({ pid: [777, 1] })).map((w) => w.label), ['inner']);
    for (const want of expected) assert.deepEqual(await x.windowInfo(want.id), want);
  });

  test('tells texts, lists and states apart as xprop does', async () => {
    const byLabel = Object.fromEntries((await x.listWindows({ all: true })).map((w) => [w.label ?? w.title, w]));
    const fields = (w, names) => Object.fromEntries(names.map((n) => [n, w[n]]));
    assert.deepEqual(fields(byLabel['Fenêtre à part'], ['label', 'x', 'y', 'width', 'height', 'viewable']), {
      label: null, x: 50, y: 60, width: 300, height: 200, viewable: true,
    });
    assert.deepEqual(fields(byLabel.inner, ['title', 'wmClass', 'pid', 'themeVariant', 'netWmState', 'wmState', 'transientFor', 'x', 'y']), {
      title: 'Вход — 入口',
      wmClass: ['tarova-didi', 'Tarova-didi'],
      pid: 777,
      themeVariant: 'dark',
      netWmState: ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR'],
      wmState: 'Normal',
      transientFor: `0x${made.frame.toString(16)}`,
      // The frame's origin and border, the child's offset; the corner is that of the child's border.
      x: 50 + 2 + 5,
      y: 60 + 2 + 7,
    });
    assert.deepEqual(fields(byLabel.iconic, ['title', 'wmClass', 'wmState', 'netWmState']), {
      title: 'Plain',
      wmClass: [],
      wmState: 'Iconic',
      netWmState: [],
    });
    assert.equal(byLabel.compound.title, 'a Ж');
    assert.deepEqual([byLabel.unviewable.mapState, byLabel['unmapped-child'].mapState], ['IsUnviewable', 'IsUnMapped']);
  });

  test('leaves out a window that goes away while it is listed, and keeps its errors to itself', async () => {
    const other = await X11Client.connect(x.display);
    try {
      const victim = other.createWindow({ x: 5, y: 5, width: 10, height: 10 });
      await other.setTextProperty(victim, 'WM_WINDOW_ROLE', 'victim');
      await other.sync();
      const listing = await windowConnection(x.display);
      // Gone after its properties were read, before its geometry is asked for.
      const listed = await readWindows(x.display, (w) => {
        if (w.xid === victim) listing.destroy(victim);
        return w.label !== null;
      });
      assert.deepEqual(listed.map((w) => w.label), ['compound', 'iconic', 'unviewable', 'unmapped-child', 'inner']);
      await assert.rejects(x.windowInfo(victim), /no window/);
      assert.equal(await x.findWindow('victim'), null);
      assert.deepEqual(listing.errors, []);
      await other.sync();
    } finally {
      other.close();
    }
  });

  test('reads a new server that took the number of a stopped one', async () => {
    const first = await startXvfb({ width: 320, height: 240 });
    const early = await X11Client.connect(first.display);
    const old = early.createWindow({ width: 10, height: 10 });
    await early.setTextProperty(old, 'WM_WINDOW_ROLE', 'old');
    await early.sync();
    assert.deepEqual((await first.listWindows()).map((w) => w.label), ['old']);
    // Ended under the harness's feet, not through stop().
    await first.process.stop({ timeoutMs: 3000 });
    const second = await startXvfb({ width: 320, height: 240 });
    assert.equal(second.display, first.display, 'the freed number is taken again');
    const now = await X11Client.connect(second.display);
    try {
      const fresh = now.createWindow({ x: 1, y: 2, width: 30, height: 20 });
      await now.setTextProperty(fresh, 'WM_WINDOW_ROLE', 'fresh');
      await now.sync();
      assert.deepEqual((await second.listWindows()).map((w) => [w.label, w.width]), [['fresh', 30]]);
    } finally {
      now.close();
      early.close();
      await second.stop();
    }
  });
});

describe('launchApp', () => {
  let x;
  const node = process.execPath;
  // Prints its environment and working directory, starts a grandchild, and ignores SIGTERM.
  const script = `
    const { spawn } = require('node:child_process');
    const child = spawn('sleep', ['600'], { stdio: 'ignore' });
    process.on('SIGTERM', () => {});
    console.log('ENV ' + JSON.stringify({ env: process.env, cwd: process.cwd(), child: child.pid }));
    console.error('ready on stderr');
    setInterval(() => {}, 1000);
  `;

  before(async () => {
    x = await startXvfb({ width: 640, height: 480 });
  });

  test('gives the app a private home, bus and environment, and ends its whole tree', async () => {
    process.env.TAROVA_TEST_LEAK = 'leak';
    const app = await launchApp({
      binary: node,
      args: ['-e', script],
      display: x,
      lang: 'ko_KR.UTF-8',
      env: { EXTRA: 'yes', NO_AT_BRIDGE: null },
    });
    delete process.env.TAROVA_TEST_LEAK;
    const { match } = await app.waitForLine(/^ENV (.*)$/, { timeoutMs: 10000 });
    await app.waitForLine(/ready on stderr/, { stream: 'stderr', timeoutMs: 5000 });
    const seen = JSON.parse(match[1]);
    assert.ok(app.home.startsWith(tmpdir()));
    const wanted = {
      HOME: app.home,
      DISPLAY: x.display,
      LANG: 'ko_KR.UTF-8',
      EXTRA: 'yes',
      XDG_CONFIG_HOME: app.dirs.config,
      XDG_DATA_HOME: app.dirs.data,
      XDG_CACHE_HOME: app.dirs.cache,
      XDG_RUNTIME_DIR: app.dirs.runtime,
      DBUS_SESSION_BUS_ADDRESS: app.bus.address,
      GDK_BACKEND: 'x11',
    };
    for (const [k, v] of Object.entries(wanted)) assert.equal(seen.env[k], v, k);
    assert.equal(seen.env.NO_AT_BRIDGE, undefined);
    assert.equal(seen.env.TAROVA_TEST_LEAK, undefined);
    assert.match(app.bus.address, /^unix:/);
    assert.equal(seen.cwd, app.dirs.cwd);
    for (const dir of Object.values(app.dirs)) assert.ok(existsSync(dir), dir);

    const pids = app.pids();
    assert.ok(pids.includes(seen.child), 'the grandchild is found below the app');
    await app.stop();
    assert.deepEqual(pids.filter(alive), []);
    assert.equal(app.running, false);
  });

  test('a second launch can share the first one\'s home and bus', async () => {
    const first = await launchApp({ binary: node, args: ['-e', script], display: x });
    const second = await launchApp({ binary: node, args: ['-e', script], like: first });
    const envOf = async (app) => JSON.parse((await app.waitForLine(/^ENV (.*)$/)).match[1]).env;
    const [a, b] = [await envOf(first), await envOf(second)];
    for (const k of ['HOME', 'DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'LANG', 'XDG_RUNTIME_DIR']) assert.equal(b[k], a[k], k);
    await Promise.all([first.stop({ timeoutMs: 500 }), second.stop({ timeoutMs: 500 })]);
  });

  test('waiting for a line fails at once when the app ends first', async () => {
    const app = await launchApp({ binary: node, args: ['-e', 'console.log("bye")'], display: x });
    await assert.rejects(app.waitForLine(/never printed/, { timeoutMs: 10000 }), /ended .* before a line matched/s);
    assert.deepEqual(app.stdoutLines(), ['bye']);
    assert.equal((await app.exited).code, 0);
  });
});

const dummy = xorgDummyAvailable();
describe('two-monitor dummy Xorg', { skip: dummy.ok ? false : dummy.reason }, () => {
  test('shows two monitors side by side', async () => {
    const x = await startXorgDummy();
    const monitors = await x.listMonitors();
    assert.deepEqual(
      monitors.map((m) => [m.name, m.x, m.y, m.width, m.height]),
      [
        ['DUMMY0', 0, 0, 1920, 1080],
        ['DUMMY1', 1920, 0, 1280, 1024],
      ],
    );
    await x.stop();
  });
});
