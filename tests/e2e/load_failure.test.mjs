// The service out of reach: main shows the program's own notice over its page, in the user's
// language, instead of the engine's error text; its button loads the failed address again, and the
// page that then commits takes the notice away.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, focusWindow, key, launchApp, startStandin, startXvfb, waitForScreenshot, waitForWindow } from './lib/harness.mjs';

const WEB = 'http://127.0.0.2:18080';
const START = `${WEB}/login?url=${encodeURIComponent(WEB)}`;

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

test('an unreachable service shows the notice over main, and Retry loads the failed address', async () => {
  // Nothing listens on the service's hosts yet: every connection is refused.
  const app = await launchApp({ binary: BINARY, display: x.display, lang: 'ko_KR.UTF-8' });
  await app.waitForLine(new RegExp(`^=> load failure main ${START.replace(/[.?*+^$()[\]{}|\\]/g, '\\$&')}$`), {
    stream: 'stderr',
    timeoutMs: 45000,
  });
  const main = await waitForWindow('main', { display: x.display, pid: app.pid, timeoutMs: 30000 });
  // The notice covers the page: a plain background with a few lines of text, not a blank window.
  const { stats } = await waitForScreenshot(main.id, 'load-failure-main.png', (s) => s.stddev > 0.01 && s.mean > 0.5, {
    display: x.display,
  });
  assert.ok(stats.stddev > 0.01 && stats.mean > 0.5, JSON.stringify(stats));

  const standin = await startStandin();
  await focusWindow(main.id, { display: x.display });
  await key('Return', { display: x.display });
  await standin.waitForRequests({ host: 'web', path: '/login' }, { count: 1, timeoutMs: 30000 });
  await app.waitForLine(/^=> load failure main gone$/, { stream: 'stderr', timeoutMs: 30000 });
  assert.equal(app.stderrLines().filter((t) => t.startsWith('=> load failure main http')).length, 1);
});
