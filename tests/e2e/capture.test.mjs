// Screen capture in the real program on two monitors (Xorg with the dummy driver): one overlay
// per monitor over exactly that monitor, showing the screen as it was when the capture began
// (without a compositing manager too), a selection that reaches the service page in "main" as
// exactly the pixels of that area of the screen, and Escape, which gives up on any desktop. The
// screen shows a known pattern as the root window's background, so any trace of the overlay in a
// picture, or anything else on the overlay than the screen, would show.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';

import {
  BINARY,
  artifactPath,
  cleanup,
  imageDifference,
  imageStats,
  launchApp,
  makeTempDir,
  readPixels,
  run,
  startProcess,
  startStandin,
  startWindowManager,
  startXorgDummy,
  waitFor,
  xorgDummyAvailable,
} from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { isCall, parseCall } from './lib/trace_lines.mjs';

const EN = JSON.parse(readFileSync(join(import.meta.dirname, '..', '..', 'pages', 'src', 'langs', 'en.json'), 'utf8'));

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
    const from = app.stderrLines().length;
    await standin.queue('/login', [{ invoke: 'screen_capture' }]);
    const windows = [];
    for (const { label } of MONITORS) windows.push(await x.waitForWindow(label, { pid: app.pid, timeoutMs: 30000 }));
    // The pages of this opening have loaded (and asked for their monitor on the way).
    const loaded = (label) => app.stderrLines().slice(from).some((t) => isCall(t, { label, origin: 'app://localhost', command: 'update_theme', admitted: true }));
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
      // Written around the map, not necessarily before the harness first saw the window.
      const states = ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR'];
      await waitFor(
        async () => {
          const { netWmState } = await x.windowInfo(w.id);
          return states.every((state) => netWmState.includes(state));
        },
        { timeoutMs: 15000, what: `${m.label} above the others and out of the taskbar` },
      );
    }
    await x.waitForWindowHidden('main', { pid: app.pid });

    await standin.queue('/login', [{ invoke: 'screen_capture', id: 'again' }]);
    await standin.waitForReports({ id: 'again' }, { count: 1, timeoutMs: 15000 });
    for (const [i, { label }] of MONITORS.entries()) assert.equal((await x.findWindow(label, { pid: app.pid })).id, windows[i].id);

    await x.mouseMove(2500, 500);
    await xdotool('key', 'Escape');
    await overlayGone(app);
    // Without a tray to lead back to it nor a window manager to minimise it, main comes back.
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 15000 });
    assert.deepEqual(await standin.reports({ kind: 'event', name: 'onScreenCaptured' }), []);
  });

  // Main as giving up leaves it: hidden where a tray shows the program, else minimised (under a
  // window manager) or shown (without one).
  const mainAfterGivingUp = (app, outcome) =>
    waitFor(
      async () => {
        const main = await x.findWindow('main', { pid: app.pid });
        if (outcome === 'shown') return main?.viewable;
        if (outcome === 'minimised') return main && !main.viewable && main.wmState === 'Iconic';
        return main && !main.viewable && main.wmState !== 'Iconic';
      },
      { timeoutMs: 15000, what: `main ${outcome}` },
    );

  // The commands the capture pages sent from the line `from` of the program's log on.
  const captureCalls = (app, from) =>
    app
      .stderrLines()
      .slice(from)
      .map(parseCall)
      .filter((call) => call && /^capture-\d+$/.test(call.label))
      .map(({ label, command }) => `${label} ${command}`);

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
          // Below the band where the page may show its own notices (offline, here). The engine
          // draws the page over the picture: the page's all but invisible rounded corners move a
          // channel by a few levels there, where a trace of a window, the black of a transparent
          // window or a swapped channel would differ by far more.
          const region = { x: m.x, y: m.y + 80, width: m.width, height: m.height - 80 };
          assert.equal(await differingPixels(shown, screen, region, 4), 0, `${m.label} shows the screen's own pixels`);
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
        // Barrier: a later command, answered after the release would have reached the program.
        await standin.queue('/login', [{ invoke: 'get_app_i18n_code', id: `after-release-${name}` }]);
        await standin.waitForReports({ id: `after-release-${name}` }, { count: 1, timeoutMs: 15000 });
        const calls = captureCalls(app, from);
        assert.equal(calls.length, 1, calls.join('; '));
        assert.match(calls[0], / capture_close$/);
        assert.deepEqual(await standin.reports({ kind: 'event', name: 'onScreenCaptured' }), []);
        await mainAfterGivingUp(app, windowManager ? 'minimised' : 'shown');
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

  // With the bus's bound lowered (a test build only) below the picture of a selection (some 6 KB
  // of data URL, the error dialog's text far less), the picture is too large to go:
  // the user is told in the error dialog, and the crash report names the event and its size.
  test('a picture too large for the bus shows the error dialog instead of vanishing', async () => {
    const address = await inspectorAddress();
    const app = await startToMain({ TAROVA_TEST_EVENT_PAYLOAD_MAX: '2000', ...inspectorEnv(address) });
    const since = await standin.mark();
    await openOverlay(app);
    await drag({ x: 2100, y: 200 }, { x: 2500, y: 500 });
    await overlayGone(app);
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 15000 });
    await x.waitForWindow('error', { pid: app.pid, timeoutMs: 20000 });
    const page = await inspectPage(address, 'app://localhost/error');
    const shown = `JSON.stringify([document.querySelector('h1').textContent, document.querySelector('p')?.textContent ?? null,
      document.querySelector('button').textContent])`;
    const expected = JSON.stringify([EN.desktop.DESKTOP_CAPTURE_TRANSLATE, EN.common.UPLOAD_FAILED, EN.common.OK]);
    await waitFor(async () => (await page.evaluate(shown)) === expected, { what: 'the error dialog\'s text', timeoutMs: 20000 });
    await x.screenshot('root', artifactPath('capture-too-large.png'));
    page.close();
    const envelopes = async () => standin.envelopes({ since });
    const reported = async () => (await envelopes()).flatMap((e) => e.items.map((i) => i.payload?.message?.formatted)).filter((m) => m?.startsWith('[event] '));
    await waitFor(async () => (await reported()).length > 0, { what: 'the refusal reported', timeoutMs: 20000 });
    const [message] = await reported();
    assert.match(message, /^\[event\] onScreenCaptured not sent: its payload of \d+ bytes is over the bound of 2000$/);
    // Barrier: a command answered after the refusal; the picture never reached the page.
    await standin.queue('/login', [{ invoke: 'get_app_i18n_code', id: 'after-refusal' }]);
    await standin.waitForReports({ id: 'after-refusal' }, { count: 1, timeoutMs: 15000 });
    assert.deepEqual(await standin.reports({ kind: 'event', name: 'onScreenCaptured' }), []);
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
    // Barrier: a later command, answered after the close has been handled whole.
    await standin.queue('/login', [{ invoke: 'get_app_i18n_code', id: 'after-escape' }]);
    await standin.waitForReports({ id: 'after-escape' }, { count: 1, timeoutMs: 15000 });
    const main = await x.findWindow('main', { pid: app.pid });
    assert.equal(main.viewable, false);
  });

  // How many pixels of `region` differ between two pictures by more than `levels` of 255 in a channel.
  async function differingPixels(fileA, fileB, region, levels = 0) {
    const crop = `[${region.width}x${region.height}+${region.x}+${region.y}]`;
    const { stdout } = await run('convert', [
      `${fileA}${crop}`,
      `${fileB}${crop}`,
      '+repage',
      '-compose',
      'difference',
      '-composite',
      '-separate',
      '-evaluate-sequence',
      'max',
      '-threshold',
      `${(100 * levels) / 255}%`,
      '-format',
      '%[fx:round(mean*w*h)]',
      'info:',
    ]);
    return Number(stdout.trim());
  }

  // Retakes the screen until `accept(pixels of region that differ from reference)` holds.
  const screenUntil = (name, reference, region, accept, what) =>
    waitFor(
      async () => {
        const shot = await x.screenshot('root', artifactPath(name));
        return accept(await differingPixels(shot, reference, region)) && shot;
      },
      { timeoutMs: 15000, intervalMs: 100, what },
    );

  test('under openbox without a compositor, the overlay shows the selection of now and no earlier one', async () => {
    const wm = await startWindowManager({ display: x.display });
    try {
      const app = await startToMain();
      await x.mouseMove(1000, 1000);
      await openOverlay(app);
      const opened = await x.screenshot('root', artifactPath('capture-smear-opened.png'));
      // Where only the big box lies: inside (300, 300)-(900, 800), outside (300, 300)-(400, 400).
      const bigOnly = { x: 450, y: 450, width: 400, height: 300 };
      const FEW = 8;
      await x.mouseMove(300, 300);
      await xdotool('mousedown', '1');
      for (let i = 1; i <= 6; i++) await x.mouseMove(300 + i * 100, 300 + (i * 500) / 6);
      await screenUntil('capture-smear-big.png', opened, bigOnly, (n) => n > bigOnly.width * bigOnly.height * 0.9, 'the big box drawn');
      for (let i = 1; i <= 5; i++) await x.mouseMove(900 - i * 100, 800 - i * 80);
      await screenUntil('capture-smear-small.png', opened, bigOnly, (n) => n <= FEW, 'the big box gone once the box is small');
      // Released too small to send: its own box goes too.
      await x.mouseMove(305, 305);
      await xdotool('mouseup', '1');
      const all = { x: 200, y: 200, width: 800, height: 700 };
      await screenUntil('capture-smear-released.png', opened, all, (n) => n <= FEW, 'no box left after a release too small to send');
      await xdotool('key', 'Escape');
      await overlayGone(app);
    } finally {
      await wm.stop();
    }
  });

  // The website windows as a site opens them, owned by main.
  async function openWebsiteWindows(app) {
    for (const host of ['foreign', 'site']) await standin.setPage({ host, path: '/plain', body: '<html><body style="background:#0a0">site</body></html>' });
    const position = { x: 100, y: 40, width: 500, height: 600 };
    for (const [host, isOriginal] of [['foreign', true], ['site', false]]) {
      const id = `open-${host}`;
      const args = { url: `${standin.origins[host]}/plain`, isOriginal, script: '', position };
      await standin.queue('/login', [{ invoke: 'website_translation_create', args, id }]);
      const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs: 15000 });
      assert.equal(report.ok, true, JSON.stringify(report));
    }
    for (const label of ['original', 'translate']) await x.waitForWindow(label, { pid: app.pid, timeoutMs: 30000 });
  }

  // The clients of the window manager from the bottom up.
  async function stacking() {
    const { stdout } = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { env: { ...process.env, ...x.env } });
    return (stdout.split('#')[1] ?? '').split(',').map((id) => Number(id.trim()));
  }

  test('under openbox, the website windows are above main again after a capture', async () => {
    const wm = await startWindowManager({ display: x.display });
    try {
      const app = await startToMain();
      await openWebsiteWindows(app);
      const above = async () => {
        const order = await stacking();
        const at = async (label) => order.indexOf((await x.findWindow(label, { pid: app.pid, viewable: true }))?.xid);
        const [main, original, translate] = [await at('main'), await at('original'), await at('translate')];
        return main >= 0 && original > main && translate > main;
      };
      await waitFor(above, { timeoutMs: 15000, what: 'the website windows above main' });
      // Given up, then taken.
      await openOverlay(app);
      await xdotool('key', 'Escape');
      await overlayGone(app);
      await standin.queue('/login', [{ invoke: 'show_main', id: 'back' }]);
      await standin.waitForReports({ id: 'back' }, { count: 1, timeoutMs: 15000 });
      await waitFor(above, { timeoutMs: 15000, what: 'the website windows above main after giving up' });
      await openOverlay(app);
      await drag({ x: 2100, y: 200 }, { x: 2500, y: 500 });
      await capturedPicture('capture-stacking.png');
      await overlayGone(app);
      await waitFor(above, { timeoutMs: 15000, what: 'the website windows above main after a capture' });
    } finally {
      await wm.stop();
    }
  });

  // Main goes; the application under it draws again only 100 ms after it is uncovered (well within
  // the program's wait for such redraws): the picture is of that application, not of main.
  test('the picture holds what the window under main drew once main was gone', async () => {
    const painter = startProcess(join(dirname(BINARY), 'expose_painter'), ['0', '0', '1920', '1080', '100', 'ff00ff'], {
      name: 'expose_painter',
      env: { ...process.env, ...x.env },
    });
    try {
      await painter.waitForLine(/^drawn 1$/, { timeoutMs: 15000 });
      const app = await startToMain();
      const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
      // Main has drawn itself over the painter's window.
      await x.waitForScreenshot('root', artifactPath('capture-expose-main.png'), (stats) => stats.stddev > 0.01, { timeoutMs: 30000 });
      await openOverlay(app);
      const inside = { x: main.x + 20, y: main.y + 20 };
      await drag(inside, { x: inside.x + 300, y: inside.y + 200 });
      const picture = await capturedPicture('capture-expose.png');
      const pixels = await readPixels(picture);
      assert.deepEqual([pixels.width, pixels.height], [300, 200]);
      for (const [px, py] of [
        [0, 0],
        [150, 100],
        [299, 199],
        [10, 180],
      ])
        assert.deepEqual(pixels.at(px, py), { r: 255, g: 0, b: 255 }, `(${px}, ${py}) is the painter's`);
    } finally {
      await painter.stop();
    }
  });

  test('with a tray, giving up leaves main hidden', async () => {
    const env = { ...process.env, ...x.env };
    const trayer = startProcess('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'false', '--SetPartialStrut', 'false'], { name: 'trayer', env });
    try {
      await x.waitForOtherWindow({ wmClass: 'trayer' }, { viewable: false, timeoutMs: 15000 });
      const app = await startToMain();
      await openOverlay(app);
      await x.mouseMove(500, 500);
      await xdotool('key', 'Escape');
      await overlayGone(app);
      // Barrier: a later command, answered after the close has been handled whole.
      await standin.queue('/login', [{ invoke: 'get_app_i18n_code', id: 'after' }]);
      await standin.waitForReports({ id: 'after' }, { count: 1, timeoutMs: 15000 });
      await mainAfterGivingUp(app, 'hidden');
    } finally {
      await trayer.stop();
    }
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
