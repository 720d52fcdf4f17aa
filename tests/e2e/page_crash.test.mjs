// The local pages' own failures reach the update host's tunnel: an error that no page code catches,
// raised inside a page of the real program through the engine's inspector (which the test build
// leaves open), arrives as one envelope in the wire form, naming the page it came from.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, launchApp, startStandin, startXvfb } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callPattern } from './lib/trace_lines.mjs';

let standin;
let app;
let address;
before(async () => {
  const x = await startXvfb();
  standin = await startStandin();
  address = await inspectorAddress();
  app = await launchApp({ binary: BINARY, display: x.display, env: inspectorEnv(address) });
});
after(cleanup);

/** The inspected page of `label`'s window once its script runs (the crash client starts first). */
async function startedPage(label, route) {
  await app.waitForLine(callPattern({ label, origin: 'app://localhost', command: 'plugin:theme|get_theme', admitted: true }), {
    stream: 'stderr',
    timeoutMs: 30000,
  });
  return inspectPage(address, `app://localhost/${route}`);
}

// The browser client leaves out the length of a JSON item, which the envelope protocol allows: the
// payload then runs to the line break. That is the one way its envelopes may differ from the native
// ones; everything else must be the wire form.
function assertWireForm(envelope) {
  const lengthless = envelope.items.map((_, i) => `item ${i}: header has no length`);
  assert.deepEqual(envelope.problems, lengthless);
  for (const item of envelope.items) assert.ok(item.payload && typeof item.payload === 'object', item.payloadText);
}

function exceptionOf(envelope) {
  return envelope.items[0].payload.exception.values[0];
}

test('an uncaught error in a page reaches the tunnel as one event envelope in the wire form', async () => {
  const welcome = await startedPage('welcome', 'welcome');
  const since = await standin.mark();
  await welcome.evaluate('setTimeout(() => { throw new Error("uncaught in the welcome page"); }, 0)');
  const [envelope] = await standin.waitForEnvelopes({ since }, { count: 1, timeoutMs: 20000 });

  assertWireForm(envelope);
  assert.equal(envelope.contentType, 'text/plain;charset=UTF-8');
  const [post] = await standin.requests({ since, path: '/sentry' });
  assert.equal(post.host, 'update');
  assert.equal(post.method, 'POST');
  assert.equal(post.seq, envelope.requestSeq);

  assert.equal(envelope.header.dsn, 'https://pk@invalid/0');
  assert.equal(envelope.header.sdk.name, 'sentry.javascript.browser');
  assert.deepEqual(envelope.items.map((i) => i.header.type), ['event']);
  const event = envelope.items[0].payload;
  assert.equal(event.event_id, envelope.header.event_id);
  assert.equal(event.release, undefined, 'the pages name no release');
  assert.equal(event.environment, 'real');
  assert.equal(event.tags.isApp, 'true');
  assert.equal(event.request.url, 'app://localhost/welcome');
  const exception = exceptionOf(envelope);
  assert.equal(exception.type, 'Error');
  assert.equal(exception.value, 'uncaught in the welcome page');
  assert.equal(exception.mechanism.handled, false);
  assert.ok(exception.stacktrace.frames.some((f) => f.filename.startsWith('app://localhost/assets/')));
  // The page goes on working.
  assert.equal(await welcome.evaluate('!!document.querySelector(\'[data-route="welcome"]\')'), true);
  welcome.close();
});

test('a local page is told why a call was refused, so its report can say it', async () => {
  const welcome = await startedPage('welcome', 'welcome');
  const outcome = (cmd) =>
    welcome.evaluate(
      `__DIDI__.core.invoke(${JSON.stringify(cmd)}, {}).then(() => 'answered', (e) => String(e?.message ?? e))`,
    );
  assert.equal(await outcome('plugin:window|show'), 'command plugin:window|show not allowed');
  assert.equal(await outcome('plugin:clipboard-manager|read_text'), 'command plugin:clipboard-manager|read_text not allowed');
  welcome.close();
});

test('an unhandled rejection in a hidden page is reported once, under that page', async () => {
  const info = await startedPage('info', 'info');
  const since = await standin.mark();
  // Not awaited here: awaiting would handle the rejection.
  await info.evaluate('void Promise.reject(new Error("rejected in the info page"))');
  const [envelope] = await standin.waitForEnvelopes({ since }, { count: 1, timeoutMs: 20000 });
  assertWireForm(envelope);
  const event = envelope.items[0].payload;
  assert.equal(event.request.url, 'app://localhost/info');
  assert.equal(event.tags.isApp, 'true');
  const exception = exceptionOf(envelope);
  assert.equal(exception.mechanism.type, 'auto.browser.global_handlers.onunhandledrejection');
  assert.equal(exception.value, 'rejected in the info page');

  // A later failure elsewhere comes as the next envelope: the first one was sent once.
  const welcome = await inspectPage(address, 'app://localhost/welcome');
  await welcome.evaluate('setTimeout(() => { throw new Error("a second failure"); }, 0)');
  const both = await standin.waitForEnvelopes({ since }, { count: 2, timeoutMs: 20000 });
  assert.deepEqual(both.map((e) => exceptionOf(e).value), ['rejected in the info page', 'a second failure']);
  info.close();
  welcome.close();
});
