// One running instance per user: a second launch hands over and ends, or says that the running one
// does not answer or did not take it; a dead instance leaves no obstacle; another user's launch never reaches ours.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import { BINARY, cleanup, launchApp, makeTempDir, startProcess, startStandin, startXvfb } from './lib/harness.mjs';

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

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
    const { info } = await exitWithin(second, 30000);
    assert.ok(info, 'the launch ended');
    assert.equal(info.code, 1);
    assert.equal(second.stderrLines().at(-1), 'the running instance is still ending after 10 s: wait for it, then start the program again');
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
