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
