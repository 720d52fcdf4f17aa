// The service out of reach: main shows the program's own notice over its page, in the user's
// language, instead of the engine's error text; its button loads the failed address again, and the
// page that then commits takes the notice away. A service that takes the connection and never
// answers gets the same notice once the load bound has passed (shortened here by the test-build
// setting TAROVA_TEST_LOAD_COMMIT_MS; the real bound is 30 s).
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { BINARY, cleanup, focusWindow, imageStats, key, launchApp, screenshot, startStandin, startXvfb, waitFor, waitForWindow } from './lib/harness.mjs';
import { loadFailurePattern, parseLoadFailure, traces } from './lib/trace_lines.mjs';

const WEB = 'http://127.0.0.2:18080';
const START = `${WEB}/login?url=${encodeURIComponent(WEB)}`;

const escaped = (text) => text.replace(/[.?*+^$()[\]{}|\\]/g, '\\$&');

let x;
let standin;
before(async () => {
  x = await startXvfb();
});
after(cleanup);
const launched = [];
afterEach(async () => {
  for (const app of launched.splice(0)) await app.stop();
});

async function launch(options = {}) {
  const app = await launchApp({ binary: BINARY, display: x.display, ...options });
  launched.push(app);
  return app;
}

/** Main, once it shows the notice over its page: in the middle of the page's area a few lines of text and a button, not a blank page. */
async function noticeOverMain(app, file) {
  const main = await waitForWindow('main', { display: x.display, pid: app.pid, timeoutMs: 30000 });
  const middle = { x: main.width / 4, y: main.height / 3, width: main.width / 2, height: main.height / 3 };
  let stats;
  await waitFor(
    async () => {
      stats = await imageStats(await screenshot(main.id, file, { display: x.display }), { region: middle });
      return stats.stddev > 0.02;
    },
    { timeoutMs: 20000, intervalMs: 250, what: 'the notice drawn over main' },
  );
  assert.equal(traces(app.stderrLines(), parseLoadFailure).filter((f) => f.label === 'main' && f.url === null).length, 0, 'the notice stays until Retry');
  return main;
}

/** Retry, pressed on the notice's button, loads the failed address again and the page that commits takes the notice away. */
async function retryTakesNoticeAway(app, main) {
  await focusWindow(main.id, { display: x.display });
  await key('Return', { display: x.display });
  await standin.waitForRequests({ host: 'web', path: '/login' }, { count: 1, timeoutMs: 30000 });
  await app.waitForLine(loadFailurePattern({ label: 'main', url: null }), { stream: 'stderr', timeoutMs: 30000 });
}

test('an unreachable service shows the notice over main, and Retry loads the failed address', async () => {
  // Nothing listens on the service's hosts yet: every connection is refused.
  const app = await launch({ lang: 'ko_KR.UTF-8' });
  await app.waitForLine(loadFailurePattern({ label: 'main', url: START }), {
    stream: 'stderr',
    timeoutMs: 45000,
  });
  const main = await noticeOverMain(app, 'load-failure-main.png');

  standin = await startStandin();
  await retryTakesNoticeAway(app, main);
  assert.equal(traces(app.stderrLines(), parseLoadFailure).filter((f) => f.label === 'main' && f.url?.startsWith('http')).length, 1);
});

test('a service that takes the connection and never answers: past the bound the load is stopped, said on standard error, and shows the notice', async () => {
  standin ??= await startStandin();
  await standin.reset();
  await standin.set({ unreachable: { web: 'hang' } });
  const app = await launch({ env: { TAROVA_TEST_LOAD_COMMIT_MS: '4000' } });
  await app.waitForLine(new RegExp(`^=> main: no answer from ${escaped(START)} within 4 s; the load is stopped$`), {
    stream: 'stderr',
    timeoutMs: 45000,
  });
  await app.waitForLine(loadFailurePattern({ label: 'main', url: START }), { stream: 'stderr', timeoutMs: 10000 });
  const main = await noticeOverMain(app, 'load-unanswered-main.png');

  await standin.set({ unreachable: { web: false } });
  await retryTakesNoticeAway(app, main);
});
