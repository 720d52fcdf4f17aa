// Native crash reports reach the update host's tunnel in the envelope wire form.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, launchApp, startStandin, startXvfb } from './lib/harness.mjs';

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);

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
