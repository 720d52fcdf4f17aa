// Download progress travels from a native worker thread to the page that asked for it: the
// framework probe's stand-in download answers through the page's channel, in order, before the
// call itself is answered.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import { BUILD, cleanup, launchApp, startXvfb } from './lib/harness.mjs';

const PROBE = join(BUILD, 'bin', 'framework_probe');

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

test('channel messages reach the calling page in order, then the answer', async () => {
  const probe = await launchApp({ binary: PROBE, args: ['--channel'], display: x.display, name: 'probe' });
  const answered = await probe.waitForLine(/^channel welcome .*answered/, { timeoutMs: 20000 });
  const areas = probe
    .stdoutLines()
    .filter((line) => line.startsWith('channel '))
    .map((line) => {
      const [, label, args] = line.match(/^channel (\S+) (.*)$/);
      assert.equal(label, 'welcome');
      return JSON.parse(args).area;
    });
  assert.deepEqual(areas.slice(0, 3).map((area) => JSON.parse(area)), [
    { event: 'Started', data: { contentLength: 3 } },
    { event: 'Progress', data: { chunkLength: 3 } },
    { event: 'Finished', data: {} },
  ]);
  assert.equal(areas[3], 'answered null after 3');
  assert.ok(answered);
  await probe.stop();
});
