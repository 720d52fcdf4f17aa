// The program starts as a desktop user sees it: its start-up lines, the ten configured windows, the
// welcome page drawn from the embedded pages, and what the engine tells the native side about callers.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';

import {
  BINARY,
  BUILD,
  artifactPath,
  cleanup,
  launchApp,
  run,
  startProcess,
  startXvfb,
  waitFor,
} from './lib/harness.mjs';
import { callPattern, callers } from './lib/trace_lines.mjs';

const PROBE = join(BUILD, 'bin', 'framework_probe');

const CONFIGURED = [
  ['welcome', 790, 407],
  ['info', 320, 400],
  ['setting', 600, 600],
  ['history', 600, 600],
  ['exit', 380, 450],
  ['global-shortcut-auth', 400, 450],
  ['account', 280, 345],
  ['website-language', 240, 316],
  ['error', 600, 207],
  ['screen-capture-auth', 600, 510],
];

// The configured windows in the order they are made (X gives one client's windows rising ids):
// [label, width, height, always on top, taskbar button, decorations, closable, transparent].
// None of them can be resized: the size is both the smallest and the largest the window takes.
const FLAGS = [
  ['welcome', 790, 407, false, false, true, true, false],
  ['info', 320, 400, false, false, true, true, false],
  ['setting', 600, 600, false, false, true, true, false],
  ['history', 600, 600, true, false, true, true, false],
  ['exit', 380, 450, true, false, true, true, false],
  ['global-shortcut-auth', 400, 450, false, true, true, false, false],
  ['account', 280, 345, true, false, true, true, false],
  ['website-language', 240, 316, false, false, true, true, false],
  ['error', 600, 207, true, false, true, true, false],
  ['screen-capture-auth', 600, 510, false, true, true, false, true],
];

// _MOTIF_WM_HINTS: flags, functions, decorations, ... Functions that include MWM_FUNC_ALL name the
// ones left out (GTK's 0x21 is everything but close); decorations 0 is no frame at all.
const MWM_HINTS_FUNCTIONS = 0x1;
const MWM_HINTS_DECORATIONS = 0x2;
const MWM_FUNC_ALL = 0x1;
const MWM_FUNC_CLOSE = 0x20;

function closable(motif) {
  if (!motif || !(motif[0] & MWM_HINTS_FUNCTIONS)) return true;
  return motif[1] & MWM_FUNC_ALL ? !(motif[1] & MWM_FUNC_CLOSE) : !!(motif[1] & MWM_FUNC_CLOSE);
}

function decorated(motif) {
  return !motif || !(motif[0] & MWM_HINTS_DECORATIONS) || motif[2] !== 0;
}

/** What the X server holds of one shown window: the FLAGS columns after the label. */
async function flagsOf(win) {
  const { stdout } = await run('xprop', ['-id', win.id, '-notype', '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS'], {
    env: { ...process.env, ...x.env },
  });
  const motif = /_MOTIF_WM_HINTS = (.*)/.exec(stdout)?.[1].split(',').map((v) => Number(v.trim()));
  const state = /_NET_WM_STATE = (.*)/.exec(stdout)?.[1] ?? '';
  const min = /minimum size: (\d+) by (\d+)/.exec(stdout);
  const max = /maximum size: (\d+) by (\d+)/.exec(stdout);
  const fixed = !!min && !!max && min[1] === max[1] && min[2] === max[2] && +min[1] === win.width && +min[2] === win.height;
  const { stdout: info } = await run('xwininfo', ['-id', win.id], { env: { ...process.env, ...x.env } });
  const depth = Number(/Depth: (\d+)/.exec(info)?.[1]);
  return [
    fixed ? win.width : `${win.width} (resizable)`,
    win.height,
    state.includes('_NET_WM_STATE_ABOVE'),
    !state.includes('_NET_WM_STATE_SKIP_TASKBAR'),
    decorated(motif),
    closable(motif),
    depth === 32,
  ];
}

// An update host that takes the connection and never answers holds the welcome page on its
// check for the rest of test `t`: with none, welcome leads on to the main window at once.
async function holdWelcome(t) {
  const silent = createServer(() => {});
  await new Promise((resolve) => silent.listen(18080, '127.0.0.4', resolve));
  t.after(() => new Promise((resolve) => { silent.closeAllConnections(); silent.close(resolve); }));
}

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

describe('start-up', () => {
  test('prints its three lines in order before any window maps, then the version', async () => {
    // xev reports every window mapped on the screen, so the first map can be timed against the lines.
    const xev = startProcess('xev', ['-root', '-event', 'substructure'], { name: 'xev', env: { ...process.env, ...x.env } });
    // xev listens once it reports a window of the test's own mapping (mapped again until it does);
    // the program's maps come after.
    let listening = null;
    for (let attempt = 1; !listening; attempt += 1) {
      const ready = startProcess('xmessage', ['-title', 'xev-ready', 'ready'], { name: 'xev-ready', env: { ...process.env, ...x.env } });
      listening = await xev.waitForLine(/^MapNotify event/, { timeoutMs: 3000 }).catch((error) => {
        if (attempt === 5) throw error;
        return null;
      });
      await ready.stop();
    }
    const app = await launchApp({ binary: BINARY, display: x.display });
    const firstMap = await xev.waitForLine(/^MapNotify event/, { timeoutMs: 20000, after: listening.index + 1 });
    await app.waitForLine(/^=> version: 1\.4\.0$/, { timeoutMs: 20000 });
    const out = app.lines.filter((l) => l.stream === 'stdout');
    assert.match(out[0].text, /^=> web_server: http:\/\/127\.0\.0\.2:18080$/);
    assert.match(out[1].text, /^=> update_server: http:\/\/127\.0\.0\.4:18080$/);
    assert.match(out[2].text, /^=> locale: en-US$/);
    assert.ok(out[2].time <= xev.lines[firstMap.index].time, 'the locale line comes before the first map');
    await app.stop();
    await xev.stop();
  });

  test('has exactly the ten configured windows, only welcome mapped, at its size', async (t) => {
    // Welcome moves on to the main window once its update check has an answer.
    await holdWelcome(t);
    const app = await launchApp({ binary: BINARY, display: x.display });
    await x.waitForWindow('welcome', { pid: app.pid, timeoutMs: 20000 });
    // Welcome goes first; the hidden windows reach the X server while it shows. Its title comes
    // with the program's set-up, a moment after it is mapped.
    const windows = await waitFor(async () => {
      const listed = await x.listWindows({ pid: app.pid });
      const titled = listed.some((w) => w.label === 'welcome' && w.title !== null);
      return listed.length >= CONFIGURED.length && titled && listed;
    }, { timeoutMs: 20000, what: 'the configured windows on the X server, welcome with its title' });
    const labels = windows.map((w) => w.label).sort();
    assert.deepEqual(labels, CONFIGURED.map(([label]) => label).sort());
    for (const [label, width, height] of CONFIGURED) {
      const w = windows.find((win) => win.label === label);
      assert.equal(w.viewable, label === 'welcome', `${label} mapped only if welcome`);
      if (label === 'welcome') {
        assert.equal(w.width, width);
        assert.equal(w.height, height);
        assert.equal(w.title, 'Tarova Didi');
      }
    }
    await app.stop();
  });

  test('the ten windows are made in table order, each with its own flags, as the X server has them', async () => {
    // The test build shows every configured window at start when asked: the toolkit tells the X
    // server whether a window stays on top or has a taskbar button only when it maps the window.
    const app = await launchApp({ binary: BINARY, display: x.display, env: { TAROVA_TEST_SHOW_WINDOWS: '1' } });
    await waitFor(async () => (await x.listWindows({ pid: app.pid })).filter((w) => w.viewable).length === 10, {
      timeoutMs: 20000,
      what: 'the ten windows shown',
    });
    const windows = (await x.listWindows({ pid: app.pid })).sort((a, b) => a.xid - b.xid);
    const seen = await Promise.all(windows.map(async (w) => [w.label, ...(await flagsOf(w))]));
    assert.deepEqual(seen, FLAGS);
    await app.stop();
  });

  test('draws the welcome route from the embedded pages', async (t) => {
    // With no update host the gate leads on at once and the window may be gone before the picture.
    await holdWelcome(t);
    const app = await launchApp({ binary: BINARY, display: x.display });
    await x.waitForWindow('welcome', { pid: app.pid, timeoutMs: 20000 });
    // The page's start-up call is traced once the page script runs.
    await app.waitForLine(callPattern({ label: 'welcome', origin: 'app://localhost', command: 'plugin:theme|get_theme', admitted: true }), {
      stream: 'stderr',
      timeoutMs: 20000,
    });
    // Drawn a moment later; a page that never draws leaves the window one flat colour.
    const shown = await x
      .waitForScreenshot('welcome', artifactPath('welcome.png'), (s) => s.stddev > 0.002, { timeoutMs: 20000 })
      .catch(() => null);
    assert.ok(shown, 'the welcome window shows its page');
    await app.stop();
  });

  test('every local page runs and asks for the theme', async () => {
    const app = await launchApp({ binary: BINARY, display: x.display });
    const labels = () =>
      callers(app.stderrLines(), { origin: 'app://localhost', command: 'plugin:theme|get_theme', admitted: true });
    await waitFor(() => labels().size === CONFIGURED.length, { timeoutMs: 40000, what: 'ten pages' });
    assert.deepEqual([...labels()].sort(), CONFIGURED.map(([l]) => l).sort());
    await app.stop();
  });
});

describe('the command transport', () => {
  let server;
  let base;
  const reports = [];
  before(async () => {
    // A foreign site on its own loopback address: its page calls a command and emits an event.
    server = createServer((req, res) => {
      const pages = {
        '/frame.html':
          '<!doctype html><body>frame<script>' +
          'const api = typeof window.__DIDI__;' +
          "fetch('ipc://localhost/', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }," +
          " body: JSON.stringify({ cmd: 'check_valid_installed', args: {} }) })" +
          ".then((r) => 'status ' + r.status, () => 'failed')" +
          ".then((ipc) => fetch('/report?api=' + api + '&ipc=' + encodeURIComponent(ipc)));" +
          // Its load event waits for its own frame, loaded or refused; then it tells the probe's page.
          "addEventListener('load', () => parent.postMessage('frame loaded', '*'));" +
          '</script><iframe src="app://localhost/index.html"></iframe></body>',
      };
      if (req.url.startsWith('/report?')) reports.push(new URL(req.url, 'http://frame').searchParams);
      const body = pages[req.url];
      res.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html' });
      res.end(body ?? 'not found');
    });
    await new Promise((r) => server.listen(0, '127.0.0.5', r));
    base = `http://127.0.0.5:${server.address().port}`;
  });
  after(() => server?.close());

  test('a cross-origin iframe in a local page has no page API and its own calls are refused unread', async () => {
    const probe = await launchApp({ binary: PROBE, args: [`${base}/frame.html`], display: x.display, name: 'probe' });
    await probe.waitForLine(/^call welcome app:\/\/localhost check_valid_installed admitted$/, { timeoutMs: 20000 });
    await waitFor(() => reports.length > 0, { timeoutMs: 20000, what: "the frame's report" });
    assert.equal(reports[0].get('api'), 'undefined', 'the page API is given to the top-level document only');
    assert.equal(reports[0].get('ipc'), 'failed', 'a call the frame makes by hand is refused');
    // Nothing the frame sends is admitted, whether it is refused unread or once read.
    assert.deepEqual(probe.stdoutLines().filter((t) => t.includes(base) && !t.endsWith(' refused')), []);
    // The foreign page cannot frame a local route: no second local caller ever appears. Barrier: the
    // frame's load event comes only once its own frame is loaded or refused, and the probe's page
    // makes a call when the frame then tells it so. A local page loaded in the frame would have sent
    // its call while it loaded, before that one, from the same web process.
    await probe.waitForLine(/^channel welcome \{"area":"message frame loaded"\}$/, { timeoutMs: 20000 });
    const local = probe.stdoutLines().filter((t) => / app:\/\/localhost /.test(t));
    assert.deepEqual(local, ['call welcome app://localhost check_valid_installed admitted', 'call welcome app://localhost send_log_click admitted']);
    await probe.stop();
  });
});
