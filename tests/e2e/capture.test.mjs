// Screen capture in the real program on two monitors (Xorg with the dummy driver): one overlay
// per monitor over exactly that monitor, showing the screen as it was when the capture began
// (without a compositing manager too), a selection that reaches the service page in "main" as
// exactly the pixels of that area of the screen, and Escape, which gives up on any desktop. The
// screen shows a known pattern as the root window's background, so any trace of the overlay in a
// picture, or anything else on the overlay than the screen, would show.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  BINARY,
  artifactPath,
  cleanup,
  imageDifference,
  imageStats,
  launchApp,
  makeTempDir,
  run,
  startProcess,
  startStandin,
  startWindowManager,
  startXorgDummy,
  waitFor,
  xorgDummyAvailable,
} from './lib/harness.mjs';

const PREFIX = 'data:image/png;base64,';
const MONITORS = [
  { label: 'capture-0', x: 0, y: 0, width: 1920, height: 1080 },
  { label: 'capture-1', x: 1920, y: 0, width: 1280, height: 1024 },
];

// Every pixel differs from its neighbours in some channel, so an area off by one pixel, a swapped
// channel or a trace of a window over it changes the picture.
function patternFile(width, height) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const body = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 3;
      body[at] = x & 255;
      body[at + 1] = y & 255;
      body[at + 2] = ((x >> 8) * 40 + (y >> 8) * 70 + x + 2 * y) & 255;
    }
  }
  const file = `${makeTempDir('tarova-capture-')}/pattern.ppm`;
  writeFileSync(file, Buffer.concat([header, body]));
  return file;
}

const dummy = xorgDummyAvailable();
describe('screen capture on two monitors', { skip: dummy.ok ? false : dummy.reason }, () => {
  let x;
  let standin;
  let screen; // the root window with the pattern, as a reference
  before(async () => {
    x = await startXorgDummy();
    // ImageMagick sets the root's background and then ends with status 1 on this server.
    await run('display', ['-window', 'root', patternFile(x.width, x.height)], { env: { ...process.env, ...x.env }, timeoutMs: 30000 }).catch(
      () => {},
    );
    screen = await x.screenshot('root', artifactPath('capture-pattern.png'));
    const stats = await imageStats(screen, { region: { x: 1920, y: 0, width: 1280, height: 1024 } });
    assert.ok(stats.stddev > 0.1, 'the pattern is on the screen');
    standin = await startStandin();
  });
  after(cleanup);
  // A test that fails leaves no program behind for the next one to hand its start over to.
  let running = null;
  afterEach(async () => {
    await running?.stop();
    running = null;
  });

  const xdotool = (...args) => run('xdotool', args, { env: { ...process.env, ...x.env } });

  async function startToMain(env = {}) {
    await standin.reset();
    // Without the harness's renderer setting: the program picks the one under which overlays
    // built after start do not bring the local pages' web process down.
    const app = await launchApp({ binary: BINARY, display: x.display, env: { WEBKIT_DISABLE_DMABUF_RENDERER: null, ...env } });
    running = app;
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 60000 });
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
    await standin.queue('/login', [{ listen: 'onScreenCaptured', id: 'listen' }]);
    await standin.waitForReports({ id: 'listen' }, { count: 1, timeoutMs: 15000 });
    return app;
  }

  async function openOverlay(app) {
    await standin.queue('/login', [{ invoke: 'screen_capture' }]);
    const windows = [];
    for (const { label } of MONITORS) windows.push(await x.waitForWindow(label, { pid: app.pid, timeoutMs: 30000 }));
    // The pages have loaded (and asked for their monitor on the way).
    const loaded = (label) => app.stderrLines().includes(`=> call ${label} app://localhost update_theme admitted`);
    await waitFor(() => MONITORS.every(({ label }) => loaded(label)), { timeoutMs: 30000, what: 'the capture pages' });
    return windows;
  }

  async function overlayGone(app) {
    await waitFor(async () => !(await x.findWindow('capture-0', { pid: app.pid })) && !(await x.findWindow('capture-1', { pid: app.pid })), {
      timeoutMs: 15000,
      what: 'the capture windows to be destroyed',
    });
  }

  // Drags with the primary button from one screen point to another, in small steps.
  async function drag(from, to) {
    await x.mouseMove(from.x, from.y);
    await xdotool('mousedown', '1');
    for (let i = 1; i <= 8; i++) {
      await x.mouseMove(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
    }
    await xdotool('mouseup', '1');
  }

  async function capturedPicture(name) {
    const [event] = await standin.waitForReports({ kind: 'event', name: 'onScreenCaptured' }, { count: 1, timeoutMs: 20000 });
    assert.equal(typeof event.payload, 'string');
    assert.ok(event.payload.startsWith(PREFIX), event.payload.slice(0, 40));
    const file = artifactPath(name);
    writeFileSync(file, Buffer.from(event.payload.slice(PREFIX.length), 'base64'));
    return file;
  }

  test('one overlay per monitor covers it exactly; a second request reuses them; Escape gives up', async () => {
    const app = await startToMain();
    // The service page may open the overlay, but not take a picture itself.
    const area = { x: 0, y: 0, width: 100, height: 100 };
    await standin.queue('/login', [{ invoke: 'capture', args: { area, monitor: 'DUMMY0' }, id: 'from-main' }]);
    const [refused] = await standin.waitForReports({ id: 'from-main' }, { count: 1, timeoutMs: 15000 });
    assert.equal(refused.ok, false);
    const windows = await openOverlay(app);
    for (const [i, m] of MONITORS.entries()) {
      const w = windows[i];
      assert.deepEqual([w.x, w.y, w.width, w.height], [m.x, m.y, m.width, m.height], m.label);
      assert.ok(w.netWmState.includes('_NET_WM_STATE_ABOVE') && w.netWmState.includes('_NET_WM_STATE_SKIP_TASKBAR'), m.label);
    }
    await x.waitForWindowHidden('main', { pid: app.pid });

    await standin.queue('/login', [{ invoke: 'screen_capture', id: 'again' }]);
    await standin.waitForReports({ id: 'again' }, { count: 1, timeoutMs: 15000 });
    for (const [i, { label }] of MONITORS.entries()) assert.equal((await x.findWindow(label, { pid: app.pid })).id, windows[i].id);

    await x.mouseMove(2500, 500);
    await xdotool('key', 'Escape');
    await overlayGone(app);
    // Giving up leaves main hidden, also when it was showing as the capture began.
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal((await x.findWindow('main', { pid: app.pid })).viewable, false);
    assert.deepEqual(await standin.reports({ kind: 'event', name: 'onScreenCaptured' }), []);
  });

  // The commands the capture pages sent from the line `from` of the program's log on.
  const captureCalls = (app, from) =>
    app
      .stderrLines()
      .slice(from)
      .map((line) => /^=> call (capture-\d+) \S+ (\S+)/.exec(line))
      .filter(Boolean)
      .map(([, label, command]) => `${label} ${command}`);

  // Without a compositing manager a transparent overlay is black: the overlay must show the
  // picture of the screen itself. A window manager gives the focus only to a window that asks for
  // it; Escape must reach the overlay without a click.
  for (const windowManager of [false, true]) {
    const desktop = windowManager ? 'under openbox without a compositor' : 'without a window manager';
    test(`${desktop}: the overlay shows the screen as it was, and Escape alone gives up`, async () => {
      const wm = windowManager ? await startWindowManager({ display: x.display }) : null;
      try {
        const app = await startToMain();
        await x.mouseMove(600, 600);
        await openOverlay(app);
        const name = windowManager ? 'openbox' : 'bare';
        const shown = await x.screenshot('root', artifactPath(`capture-overlay-${name}.png`));
        for (const m of MONITORS) {
          // Below the band where the page may show its own notices (offline, here).
          const region = { x: m.x, y: m.y + 80, width: m.width, height: m.height - 80 };
          assert.equal(await imageDifference(shown, screen, region), 0, `${m.label} shows the screen's own pixels`);
        }
        // A selection begun shows over the same picture.
        await x.mouseMove(2100, 200);
        await xdotool('mousedown', '1');
        await x.mouseMove(2300, 400);
        await x.screenshot('root', artifactPath(`capture-overlay-${name}-selecting.png`));
        const from = app.stderrLines().length;
        await xdotool('key', 'Escape');
        await overlayGone(app);
        await xdotool('mouseup', '1');
        await new Promise((resolve) => setTimeout(resolve, 500));
        const calls = captureCalls(app, from);
        assert.equal(calls.length, 1, calls.join('; '));
        assert.match(calls[0], / capture_close$/);
        assert.deepEqual(await standin.reports({ kind: 'event', name: 'onScreenCaptured' }), []);
        assert.equal((await x.findWindow('main', { pid: app.pid })).viewable, false);
      } finally {
        await wm?.stop();
      }
    });
  }

  test('a selection on the second monitor reaches main as exactly those pixels', async () => {
    const app = await startToMain();
    await openOverlay(app);
    // From (180, 200) to (580, 500) on the second monitor.
    await drag({ x: 2100, y: 200 }, { x: 2500, y: 500 });
    const picture = await capturedPicture('capture-second-monitor.png');
    const stats = await imageStats(picture);
    assert.deepEqual([stats.width, stats.height], [400, 300]);
    const region = { x: 2100, y: 200, width: 400, height: 300 };
    const reference = artifactPath('capture-second-monitor-reference.png');
    await run('convert', [screen, '-crop', `${region.width}x${region.height}+${region.x}+${region.y}`, '+repage', reference]);
    assert.equal(await imageDifference(picture, reference), 0, 'the picture is that area of the screen, without the overlay');
    const { stdout } = await run('convert', [picture, '-format', '%[opaque]', 'info:']);
    assert.equal(stdout.trim(), 'true');
    await overlayGone(app);
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 15000 });
  });

  test('with the display scaled by 2, the selection in logical pixels is grabbed in physical ones', async () => {
    const app = await startToMain({ GDK_SCALE: '2' });
    const windows = await openOverlay(app);
    for (const [i, m] of MONITORS.entries()) {
      assert.deepEqual([windows[i].x, windows[i].y, windows[i].width, windows[i].height], [m.x, m.y, m.width, m.height], m.label);
    }
    // From (90, 100) to (290, 250) logical pixels: 400 x 300 physical from (180, 200).
    await drag({ x: 2100, y: 200 }, { x: 2500, y: 500 });
    const picture = await capturedPicture('capture-scaled.png');
    const reference = artifactPath('capture-scaled-reference.png');
    await run('convert', [screen, '-crop', '400x300+2100+200', '+repage', reference]);
    assert.equal(await imageDifference(picture, reference), 0);
  });

  test('Escape leaves main hidden when it was not showing as the capture began', async () => {
    const app = await startToMain();
    await standin.queue('/login', [{ invoke: 'background', id: 'hidden' }]);
    await standin.waitForReports({ id: 'hidden' }, { count: 1, timeoutMs: 15000 });
    await x.waitForWindowHidden('main', { pid: app.pid });
    await openOverlay(app);
    await x.mouseMove(500, 500);
    await xdotool('key', 'Escape');
    await overlayGone(app);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const main = await x.findWindow('main', { pid: app.pid });
    assert.equal(main.viewable, false);
  });

  // Last: the window manager stays for the rest of this display's life.
  const windowManager = ['/usr/bin/openbox', '/usr/bin/wmctrl'].find((f) => !existsSync(f));
  test(
    'under a window manager the overlay covers each monitor whole, and main leaves full screen',
    { skip: windowManager ? `${windowManager} is not installed` : false },
    async () => {
      startProcess('openbox', ['--sm-disable'], { name: 'openbox', env: { ...process.env, ...x.env } });
      await waitFor(async () => (await run('wmctrl', ['-m'], { env: { ...process.env, ...x.env } }).catch(() => null)) !== null, {
        timeoutMs: 15000,
        what: 'the window manager',
      });
      const app = await startToMain();
      await run('wmctrl', ['-r', 'Tarova Didi', '-b', 'add,fullscreen'], { env: { ...process.env, ...x.env } });
      await waitFor(async () => (await x.findWindow('main', { pid: app.pid })).netWmState.includes('_NET_WM_STATE_FULLSCREEN'), {
        timeoutMs: 15000,
        what: 'main in full screen',
      });
      const windows = await openOverlay(app);
      for (const [i, m] of MONITORS.entries()) {
        const w = await x.windowInfo(windows[i].id);
        assert.deepEqual([w.x, w.y, w.width, w.height], [m.x, m.y, m.width, m.height], m.label);
      }
      await drag({ x: 2100, y: 200 }, { x: 2500, y: 500 });
      // The window manager's frames around the overlay are gone from the picture too.
      const picture = await capturedPicture('capture-window-manager.png');
      const reference = artifactPath('capture-window-manager-reference.png');
      await run('convert', [screen, '-crop', '400x300+2100+200', '+repage', reference]);
      assert.equal(await imageDifference(picture, reference), 0);
      await waitFor(
        async () => {
          const main = await x.findWindow('main', { pid: app.pid });
          return main?.viewable && !main.netWmState.includes('_NET_WM_STATE_FULLSCREEN');
        },
        { timeoutMs: 15000, what: 'main shown, out of full screen' },
      );
    },
  );
});
