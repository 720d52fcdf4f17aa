// Pages of other origins get the event bus only, as far as their window allows, and local routes
// stay out of remote pages' reach.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import { BINARY, cleanup, launchApp, startStandin, startXvfb } from './lib/harness.mjs';

let x;
let standin;
let app;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
});
after(cleanup);

test('a foreign frame inside the service page in "main" may only emit onNavigationChanged', async () => {
  const steps = [
    { invoke: 'check_valid_installed', id: 'own-command' },
    { invoke: 'plugin:os|locale', id: 'service-command' },
    { emit: 'onNavigationChanged', payload: { url: 'https://example.com/' }, id: 'allowed-emit' },
    { emit: 'onLogClick', payload: { ksc: 'web', area: 'x' }, id: 'forbidden-emit' },
    { listen: 'onLoggedIn', id: 'listen' },
  ];
  const foreign = standin.driverUrl(steps, { host: 'foreign', channel: 'foreign-frame', poll: 0 });
  await standin.queue('/login', [{ navigate: standin.frameHostUrl(foreign) }]);
  const reports = await standin.waitForReports({ channel: 'foreign-frame', kind: 'result' }, { count: steps.length, timeoutMs: 30000 });
  const byId = Object.fromEntries(reports.map((r) => [r.id, r]));
  assert.equal(byId['own-command'].ok, false);
  assert.equal(byId['service-command'].ok, false);
  assert.equal(byId['allowed-emit'].ok, true);
  assert.equal(byId['forbidden-emit'].ok, false);
  assert.equal(byId.listen.ok, false);
  for (const r of reports) assert.equal(r.host, 'foreign');
  // A started load in main sends "onLoggedIn" to every window; the foreign frame never gets it.
  await standin.queue('foreign-frame', [{ sleep: 100 }], { host: 'foreign' });
  const events = await standin.reports({ channel: 'foreign-frame', kind: 'event' });
  assert.deepEqual(events, []);
});

test('a remote page can neither frame nor navigate to a local route', async () => {
  await standin.setPage({
    host: 'web',
    path: '/frames-local.html',
    body: '<!doctype html><body><iframe src="app://localhost/welcome"></iframe><script src="/driver.js"></script></body>',
  });
  // The first test left the frame host in main.
  await standin.queue('/frame-host.html', [{ navigate: 'http://127.0.0.2:18080/frames-local.html' }]);
  await standin.waitForReports({ kind: 'ready', channel: '/frames-local.html' }, { count: 1, timeoutMs: 20000 });
  await standin.queue('/frames-local.html', [
    { navigate: 'app://localhost/welcome' },
    { sleep: 800 },
    { probe: true, id: 'after' },
  ]);
  const [after] = await standin.waitForReports({ id: 'after' }, { count: 1, timeoutMs: 20000 });
  assert.equal(after.ok, true);
  assert.match(JSON.stringify(after.value), /127\.0\.0\.2:18080\/frames-local\.html/, 'main stays on the service page');
  // No local page ever ran inside main: every call traced from main came from the web origin.
  const fromMain = app.stderrLines().filter((t) => t.startsWith('=> call main '));
  assert.ok(fromMain.length > 0);
  assert.ok(fromMain.every((t) => !t.includes('app://localhost')), fromMain.join('\n'));
});
