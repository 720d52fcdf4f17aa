// Native crash reports reach the update host's tunnel in the envelope wire form. A fatal signal or
// fault ends the program at any time of a run, also once the web engine has put its own signal
// handlers above ours, and is reported at the next start; other reports never hold up the pages.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { BINARY, cleanup, launchApp, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callers } from './lib/trace_lines.mjs';

// Every fatal signal the program records for the next start.
const HANDLED_SIGNALS = ['SIGSEGV', 'SIGBUS', 'SIGILL', 'SIGFPE', 'SIGABRT', 'SIGTRAP', 'SIGSYS'];
const PAGE_COUNT = 10;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);

/** The labels of the windows whose page script has run (each asks for the theme first). */
function loadedPages(app) {
  return callers(app.stderrLines(), { origin: 'app://localhost', command: 'plugin:theme|get_theme', admitted: true });
}

/** A start of the program whose every window's page has loaded: the engine runs in full by then. */
async function launchLoaded(options = {}) {
  const app = await launchApp({ binary: BINARY, display: x.display, ...options });
  await waitFor(() => loadedPages(app).size === PAGE_COUNT, { timeoutMs: 90000, what: 'every page loaded' });
  return app;
}

/** How the process ended if it did within `ms`, else null. */
async function endedWithin(app, ms) {
  return Promise.race([app.exited, new Promise((resolve) => setTimeout(() => resolve(null), ms))]);
}

/** The fatal native events posted since `since`. */
async function nativeFatalEvents(since) {
  return (await standin.envelopes({ since }))
    .map((envelope) => envelope.items[0]?.payload)
    .filter((event) => event && event.platform === 'native' && event.level === 'fatal');
}

/**
 * Starts the program again after `crashed` ended and checks that it runs as the first instance (a
 * second launch would only hand over and end) and that the tunnel receives exactly one fatal native
 * event, of `type`, for the crash.
 */
async function assertReportedAtNextStart(crashed, since, type) {
  const next = await launchApp({ binary: BINARY, like: crashed, name: 'next' });
  await next.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  await waitFor(async () => (await nativeFatalEvents(since)).length > 0, { timeoutMs: 20000, what: 'the fatal event' });
  // Once it has ended, the instance has sent all it will: any second event is here by then.
  await next.stop();
  const events = await nativeFatalEvents(since);
  assert.equal(events.length, 1, 'one fatal event for the crash');
  const [exception] = events[0].exception.values;
  assert.equal(exception.type, type);
  assert.equal(exception.mechanism.type, 'signalhandler');
  assert.equal(events[0].release, 'tarova-didi@1.4.0');
  assert.equal(events[0].tags.isApp, 'true');
}

test('a fatal signal is reported as a fatal event at the next start', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  const before = await standin.mark();
  process.kill(first.pid, 'SIGSEGV');
  const ended = await first.exited;
  assert.equal(ended.signal, 'SIGSEGV', 'the process dies of its signal');
  assert.equal((await standin.envelopes({ since: before })).length, 0, "nothing posted from the handler");

  const next = await launchApp({ binary: BINARY, like: first, name: 'next' });
  await next.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  const [envelope] = await standin.waitForEnvelopes({ since: before }, { count: 1, timeoutMs: 20000 });
  assert.deepEqual(envelope.problems, []);
  assert.deepEqual(Object.keys(envelope.header), ['event_id']);
  assert.equal(envelope.contentType, 'text/plain;charset=UTF-8');
  const item = envelope.items[0];
  assert.equal(item.header.type, 'event');
  assert.equal(item.header.length, Buffer.byteLength(item.payloadText));
  const event = item.payload;
  assert.equal(event.level, 'fatal');
  assert.equal(event.release, 'tarova-didi@1.4.0');
  assert.equal(event.environment, 'real');
  assert.equal(event.tags.isApp, 'true');
  assert.ok(event.contexts.os && event.contexts.runtime && event.contexts.device);
  await next.stop();
});

describe('a fatal signal once every page has loaded ends the program and is reported', () => {
  for (const signal of HANDLED_SIGNALS) {
    test(signal, async () => {
      const app = await launchLoaded();
      const since = await standin.mark();
      process.kill(app.pid, signal);
      const ended = await endedWithin(app, 3000);
      assert.ok(ended, `the program still runs 3 s after ${signal}`);
      assert.equal(ended.signal, signal, 'it ends of its signal');
      await assertReportedAtNextStart(app, since, signal);
    });
  }
});

describe('a real fault in the program ends it and is reported', () => {
  const FAULTS = [
    { kind: 'null-main', what: 'a write through a null pointer on the main thread' },
    { kind: 'null-worker', what: 'a write through a null pointer on a program thread' },
    { kind: 'stack-overflow-worker', what: 'a stack overflow on a program thread' },
  ];
  for (const { kind, what } of FAULTS) {
    test(what, async () => {
      const address = await inspectorAddress();
      const app = await launchLoaded({ env: inspectorEnv(address) });
      const welcome = await inspectPage(address, 'app://localhost/welcome');
      const since = await standin.mark();
      // Made after the evaluation has answered: a fault on the main thread takes the inspector with it.
      await welcome.evaluate(
        `void setTimeout(() => __DIDI__.core.invoke('test_fault', { kind: ${JSON.stringify(kind)} }), 200)`,
      );
      const ended = await endedWithin(app, 3000);
      welcome.close();
      assert.ok(ended, 'the program still runs 3 s after the fault');
      assert.equal(ended.signal, 'SIGSEGV');
      await assertReportedAtNextStart(app, since, 'SIGSEGV');
    });
  }
});

test('with the tunnel not answering, a reported error holds up no page call', async () => {
  const address = await inspectorAddress();
  const app = await launchLoaded({ env: inspectorEnv(address) });
  const welcome = await inspectPage(address, 'app://localhost/welcome');
  await standin.set({ unreachable: { update: 'hang' } });
  const since = await standin.mark();
  try {
    // browser_open reports the address it refuses; the next call must not wait for that report.
    const answeredAfterMs = await welcome.evaluate(`(async () => {
      const began = performance.now();
      const refused = __DIDI__.core.invoke('browser_open', { url: 'ftp://127.0.0.1/not-a-web-address' });
      await __DIDI__.core.invoke('get_app_i18n_code', {});
      const answered = performance.now() - began;
      await refused;
      return answered;
    })()`);
    const [post] = await standin.waitForRequests({ since, host: 'update', path: '/sentry' }, { count: 1, timeoutMs: 10000 });
    assert.match(post.body, /open_browser error => ftp:\/\/127\.0\.0\.1\/not-a-web-address \(not a web address\)/);
    // The tunnel holds the post for far longer than this (the client gives up after 30 s).
    assert.ok(answeredAfterMs < 5000, `the next call was answered after ${answeredAfterMs} ms`);
    assert.ok(app.running);
  } finally {
    await standin.set({ unreachable: { update: false } });
    welcome.close();
  }
  await app.stop();
});

test('a start that cannot open its display is reported as a fatal event, then ends with code 1', async () => {
  const since = await standin.mark();
  // No X server listens there.
  const app = await launchApp({ binary: BINARY, display: ':250' });
  const ended = await endedWithin(app, 30000);
  assert.deepEqual(ended && { code: ended.code, signal: ended.signal }, { code: 1, signal: null });
  assert.ok(app.stderrLines().includes('cannot open the display'), app.stderrLines().join('\n'));
  const events = await nativeFatalEvents(since);
  assert.equal(events.length, 1, 'posted before the process ended');
  const [exception] = events[0].exception.values;
  assert.deepEqual([exception.type, exception.value, exception.mechanism.type], ['start-up failure', 'cannot open the display', 'start-up']);
  assert.equal(events[0].tags.isApp, 'true');
});
