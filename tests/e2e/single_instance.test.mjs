// One running instance per user: a second launch hands over and ends, or says that the running one
// does not answer or did not take it (on standard error, and with a display in a dialog of its own
// that it ends after); a dead instance leaves no obstacle; another user's launch never reaches ours.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';

import {
  BINARY, BUILD, artifactPath, cleanup, isBlank, launchApp, makeTempDir, run, startDbus, startProcess,
  startStandin, startWindowManager, startXvfb, waitFor,
} from './lib/harness.mjs';
import { holdsFocus } from './lib/windows.mjs';

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

// The dialog of a launch that could not hand over, known by its role.
const NOT_TAKEN = 'launch-not-taken';
const A11Y_TEXTS = join(BUILD, 'bin', 'a11y_texts');
const LANGS = join(import.meta.dirname, '..', '..', 'pages', 'src', 'langs');
const notTakenText = (code) => JSON.parse(readFileSync(join(LANGS, `${code}.json`), 'utf8')).desktop.DESKTOP_LAUNCH_NOT_TAKEN;

// A launch with a display waits for its dialog to be closed before it ends: closed here as the
// window manager's close button would.
async function closeNotTakenDialog(display, launch) {
  const dialog = await display.waitForWindow(NOT_TAKEN, { pid: launch.pid, timeoutMs: 30000 });
  assert.ok(launch.running, 'the launch waits for its dialog');
  await display.closeWindow(dialog);
}

// GTK's own complaint about a locale the C library lacks comes after the launch's last line.
const ownLines = (app) => app.stderrLines().filter((l) => l.trim() && !/Gtk-WARNING|fallback 'C' locale/.test(l));

async function exitWithin(app, ms) {
  const started = Date.now();
  const info = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r(null), ms))]);
  return { info, elapsed: Date.now() - started };
}

test('a second launch hands over its deep link and ends at once', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  for (const args of [['tarova-didi://app/docs'], ['tarova-didi://app/a', 'two'], ['https://example.com/']]) {
    const second = await launchApp({ binary: BINARY, args, like: first, name: 'second' });
    const { info } = await exitWithin(second, 5000);
    assert.ok(info, `second launch ${args.join(' ')} ended`);
    assert.equal(info.code, 0);
    assert.equal(second.stdoutLines().some((l) => l.startsWith('=> version')), false, 'it never ran its own loop');
  }
  assert.ok(first.running, 'the first instance is unaffected');
  await first.stop();
});

test('a deep link of a second launch reaches the main window page as its path', async () => {
  const standin = await startStandin();
  const first = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
  await standin.queue('/login', [{ listen: 'onNavigateUrl', id: 'listen' }]);
  await standin.waitForReports({ id: 'listen' }, { count: 1, timeoutMs: 15000 });
  for (const args of [['tarova-didi://app/a', 'two'], ['https://127.0.0.2:18080/b'], ['tarova-didi://app/docs?x=1#top']]) {
    const second = await launchApp({ binary: BINARY, args, like: first, name: 'second' });
    assert.equal((await second.exited).code, 0);
  }
  // A launch after them that sends an address: the first instance takes the launches one by one,
  // so once its event is here, any that the others sent is too.
  const last = await launchApp({ binary: BINARY, args: ['tarova-didi://app/last'], like: first, name: 'last' });
  assert.equal((await last.exited).code, 0);
  const events = await standin.waitForReports({ kind: 'event', name: 'onNavigateUrl' }, { count: 2, timeoutMs: 15000 });
  assert.deepEqual(events.map((e) => e.payload).sort(), ['/docs', '/last']);
  assert.equal((await standin.reports({ kind: 'event', name: 'onNavigateUrl' })).length, 2, 'the other launches sent nothing');
  await first.stop();
  await standin.stop();
});

test('a second launch that the running instance does not take says so and fails', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  // Stopped, it holds its lock and socket but takes nothing, as a frozen instance would.
  process.kill(first.pid, 'SIGSTOP');
  try {
    const second = await launchApp({ binary: BINARY, args: ['tarova-didi://app/docs'], like: first, name: 'second' });
    await closeNotTakenDialog(x, second);
    const { info } = await exitWithin(second, 15000);
    assert.ok(info, 'the second launch ended');
    assert.notEqual(info.code, 0, 'and did not report success');
    assert.ok(
      second.stderrLines().some((l) => /^the running instance does not answer/.test(l)),
      second.stderrLines().join('\n'),
    );
  } finally {
    process.kill(first.pid, 'SIGCONT');
  }
  await first.stop();
});

test('a launch that the running instance does not take says what was refused, and a deep link over the limit is said where it is dropped', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });

  const many = Array.from({ length: 5000 }, (_, i) => `argument-${i}`);
  const refused = await launchApp({ binary: BINARY, args: many, like: first, name: 'many-arguments' });
  await closeNotTakenDialog(x, refused);
  assert.equal((await refused.exited).code, 1);
  const said = refused.stderrLines().join('\n');
  assert.match(said, /^the running instance did not take this launch: 5000 arguments, more than the 4095/m);
  assert.doesNotMatch(said, /does not answer/, 'not taken for a frozen instance');

  const link = `tarova-didi://app/${'x'.repeat(120000)}`;
  const long = await launchApp({ binary: BINARY, args: [link], like: first, name: 'long-link' });
  assert.equal((await long.exited).code, 0, 'handed over');
  await first.waitForLine(/^deep link dropped: \d+ bytes, more than the 65536/, { stream: 'stderr', timeoutMs: 15000 });
  assert.ok(first.running, 'the first instance is unaffected');
  await first.stop();
});

test('a launch that finds the lock held and nobody taking launches waits 10 s, then says so and fails', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  await first.process.stop({ signal: 'SIGKILL' });
  // As an instance that has stopped taking launches and does not end: the lock held, no listener.
  const lock = join(first.dirs.runtime, 'com.tarova-didi', 'lock');
  const holder = startProcess('flock', ['-n', lock, '-c', 'echo held; exec sleep 60'], { name: 'holder' });
  try {
    await holder.waitForLine(/^held$/, { timeoutMs: 10000 });
    const second = await launchApp({ binary: BINARY, like: first, name: 'second' });
    await closeNotTakenDialog(x, second);
    const { info } = await exitWithin(second, 30000);
    assert.ok(info, 'the launch ended');
    assert.equal(info.code, 1);
    assert.equal(ownLines(second).at(-1), 'the running instance is still ending after 10 s: wait for it, then start the program again');
    assert.equal(second.stderrLines().filter((l) => /running instance/.test(l)).length, 1, 'said once');
    assert.equal(second.stdoutLines().some((l) => l.startsWith('=> version')), false, 'it never ran its own loop');
  } finally {
    await holder.stop();
  }
});

test('a killed instance leaves no obstacle to the next start', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  await first.process.stop({ signal: 'SIGKILL' });
  const next = await launchApp({ binary: BINARY, like: first, name: 'next' });
  await next.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  await x.waitForWindow('welcome', { pid: next.pid, timeoutMs: 20000 });
  await next.stop();
});

test("another user's launch does not reach the running instance", { skip: process.getuid?.() !== 0 && 'needs root to run as another uid' }, async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  // The other user shares the runtime folder's parent but not its own folder.
  chmodSync(first.dirs.runtime, 0o1777);
  const home = makeTempDir('tarova-other-');
  chmodSync(home, 0o777);
  mkdirSync(join(home, 'data'), { recursive: true, mode: 0o777 });
  chmodSync(join(home, 'data'), 0o777);
  const other = startProcess(
    'setpriv',
    ['--reuid', '65534', '--regid', '65534', '--clear-groups', '--', BINARY, 'tarova-didi://app/x'],
    {
      name: 'other-user',
      // Its own temporary folder too: without a runtime folder of its own it keeps its instance in
      // one, and the shared /tmp may hold that of another run's other user, which it would join.
      env: { ...first.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home, TMPDIR: home },
    },
  );
  // It cannot hand over (a handed-over launch ends before its loop starts), so it runs on alone.
  await other.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  assert.ok(first.running, 'the first instance is unaffected');
  await other.stop();
  await first.stop();
});

// As a frozen instance: it holds the lock and takes every connection on the socket, reads what
// comes, and never answers.
async function startSilentInstance(runtime) {
  const dir = join(runtime, 'com.tarova-didi');
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const listen = "require('node:net').createServer((c) => c.resume()).listen(process.argv[1], () => console.log('listening'))";
  const holder = startProcess('flock', ['-n', join(dir, 'lock'), process.execPath, '-e', listen, join(dir, 'socket')], { name: 'silent-instance' });
  await holder.waitForLine(/^listening$/, { timeoutMs: 10000 });
  return holder;
}

describe('a launch whose running instance never answers', () => {
  let wx;
  before(async () => {
    wx = await startXvfb({ width: 1280, height: 800 });
    await startWindowManager({ display: wx.display });
  });

  // Under a window manager, as a user who opened a link from another program: the dialog is
  // read back as an assistive technology reads it, and closed with the keyboard alone.
  for (const { lang, code, close } of [
    { lang: 'en_US.UTF-8', code: 'en', close: 'Return' },
    { lang: 'ko_KR.UTF-8', code: 'ko', close: 'Escape' },
  ]) {
    test(`tells the user in a dialog in their language (${code}), closed by ${close}, then fails`, async () => {
      const runtime = makeTempDir('tarova-runtime-');
      const silent = await startSilentInstance(runtime);
      // The accessibility bus that the bus starts keeps its socket in a runtime folder of its own.
      const bus = await startDbus({ env: { XDG_RUNTIME_DIR: makeTempDir('tarova-a11y-'), DISPLAY: wx.display } });
      const second = await launchApp({
        binary: BINARY, args: ['tarova-didi://app/docs'], display: wx.display, lang, bus, name: 'second',
        env: { XDG_RUNTIME_DIR: runtime, NO_AT_BRIDGE: null },
      });
      await second.waitForLine(/^the running instance does not answer: end it, then start the program again$/, { stream: 'stderr', timeoutMs: 20000 });
      const dialog = await wx.waitForWindow(NOT_TAKEN, { pid: second.pid, timeoutMs: 20000 });
      assert.equal(dialog.title, 'Tarova Didi');
      assert.deepEqual(dialog.wmClass, ['tarova-didi', 'Tarova-didi']);
      const props = (await run('xprop', ['-id', dialog.id, '_NET_WM_WINDOW_TYPE', '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: wx.display } })).stdout;
      assert.match(props, /_NET_WM_WINDOW_TYPE_DIALOG/, props);
      assert.doesNotMatch(props, /SKIP_TASKBAR/, 'a panel lists it');

      const read = await run(A11Y_TEXTS, [String(second.pid), '20000'], { env: second.env, timeoutMs: 30000 });
      const nodes = read.stdout.trim().split('\n').map((l) => JSON.parse(l));
      const labels = nodes.filter((n) => n.role === 'label' && n.text).map((n) => n.text);
      assert.deepEqual(labels, [notTakenText(code)], read.stdout);
      assert.equal(nodes.filter((n) => n.role === 'push button').length, 1, read.stdout);

      const picture = artifactPath(`launch-not-taken-${code}.png`);
      await wx.waitForSteadyPicture(dialog);
      await wx.screenshot(dialog, picture);
      assert.equal(await isBlank(picture), false, picture);

      // The window manager gave it the focus: the keys need no click first.
      await waitFor(() => holdsFocus(wx.display, dialog.xid), { timeoutMs: 10000, what: 'the dialog holding the focus' });
      assert.ok(second.running, 'it waits for the user');
      await wx.key(close);
      const { info } = await exitWithin(second, 15000);
      assert.ok(info, 'the launch ended once the dialog was closed');
      assert.equal(info.code, 1);
      assert.equal(ownLines(second).filter((l) => /running instance/.test(l)).length, 1, 'said once');
      assert.equal(second.stdoutLines().some((l) => l.startsWith('=> version')), false, 'it never ran its own loop');
      await silent.stop();
      await bus.stop();
    });
  }

  test('without a display says so on standard error alone and fails', async () => {
    const runtime = makeTempDir('tarova-runtime-');
    const silent = await startSilentInstance(runtime);
    const second = await launchApp({
      binary: BINARY, args: ['tarova-didi://app/docs'], display: wx.display, name: 'second',
      env: { XDG_RUNTIME_DIR: runtime, DISPLAY: null },
    });
    const { info } = await exitWithin(second, 20000);
    assert.ok(info, 'the launch ended by itself');
    assert.equal(info.code, 1);
    assert.equal(ownLines(second).at(-1), 'the running instance does not answer: end it, then start the program again');
    await silent.stop();
  });
});
