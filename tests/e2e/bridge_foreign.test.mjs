// Pages of other origins get the event bus only, as far as their window allows; a frame gets no
// page API and no call of its own reaches the program, even when it is a page of the service; the
// grant's pages read why a call was refused; local routes stay out of remote pages' reach.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { join } from 'node:path';

import { BINARY, cleanup, launchApp, startStandin, startXvfb } from './lib/harness.mjs';
import { isCall } from './lib/trace_lines.mjs';

let x;
let standin;
let app;

// A call posted by hand, as a frame without the page API (or any hostile page) can; resolves with
// the answer's text, or "failed" when the page could see nothing but a failure. Such a call lacks
// the page's call key, so the page's own web process cancels it before its body is sent.
const rawPost = (body) =>
  `fetch('ipc://localhost/', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: ${body} })` +
  `.then((r) => r.text(), () => 'failed')`;
const post = (call) => rawPost(JSON.stringify(JSON.stringify(call)));
// A click on a link to `url`, as the user's would be; the page may still be there after it.
const followLink = (url) =>
  `(() => { const a = document.createElement('a'); a.href = ${JSON.stringify(url)}; document.body.append(a); a.click(); a.remove(); return 'followed'; })()`;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
});
after(cleanup);

test('a foreign frame inside the service page in "main" has no page API and no call of its own is sent', async () => {
  const calls = {
    'own-command': { cmd: 'check_valid_installed', args: {} },
    'service-command': { cmd: 'plugin:os|locale', args: {} },
    'allowed-emit': { cmd: 'plugin:event|emit', args: { event: 'onNavigationChanged', payload: { url: 'https://example.com/' } } },
    'forbidden-emit': { cmd: 'plugin:event|emit', args: { event: 'onLogClick', payload: { ksc: 'web', area: 'x' } } },
    listen: { cmd: 'plugin:event|listen', args: { event: 'onLoggedIn', handler: 1 } },
  };
  const steps = [{ probe: true, id: 'probe' }, ...Object.entries(calls).map(([id, call]) => ({ eval: post(call), id }))];
  const foreign = standin.driverUrl(steps, { host: 'foreign', channel: 'foreign-frame', poll: 0 });
  await standin.queue('/login', [{ navigate: standin.frameHostUrl(foreign) }]);
  const reports = await standin.waitForReports({ channel: 'foreign-frame', kind: 'result' }, { count: steps.length, timeoutMs: 30000 });
  const byId = Object.fromEntries(reports.map((r) => [r.id, r]));
  assert.equal(byId.probe.value.didi, null, 'no page API in a frame');
  // The event its window would let a foreign page emit is not sent either: only the page API
  // sends calls, and a frame has none.
  for (const id of ['own-command', 'service-command', 'allowed-emit', 'forbidden-emit', 'listen']) assert.equal(byId[id].value, 'failed', id);
  assert.ok(!app.stderrLines().some((t) => isCall(t, { label: 'main' }) && t.includes(standin.origins.foreign)), 'nothing of the frame reached the program');
  for (const r of reports) assert.equal(r.host, 'foreign');
  // A started load in main sends "onLoggedIn" to every window; the foreign frame never gets it.
  // Barrier: an event sent to main now reaches its top page by the path of the program's own sends,
  // which the page's process runs in the order the program sent them: after that "onLoggedIn".
  await standin.queue('/frame-host.html', [
    { listen: 'onFrameBarrier', id: 'barrier-listen' },
    { emitTo: 'main', name: 'onFrameBarrier', payload: { n: 1 }, id: 'barrier-emit' },
  ]);
  await standin.waitForReports({ channel: '/frame-host.html', kind: 'event', name: 'onFrameBarrier' }, { count: 1, timeoutMs: 15000 });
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
  // The page follows a link to a local route. The engine takes a link's navigation before click()
  // returns: it refuses it there (a remote page may not load the local scheme), or sends it to the
  // program's policy check on the page's connection, ahead of anything the page sends later. (Let
  // through, the load would still find no page: the program serves local pages to local windows.)
  await standin.queue('/frames-local.html', [
    { eval: followLink('app://localhost/welcome'), id: 'navigate' },
    // Barrier: a later call of the page, answered once the program has decided on that navigation.
    { invoke: 'is_logged_in', id: 'decided' },
    { probe: true, id: 'after' },
  ]);
  const [after] = await standin.waitForReports({ id: 'after' }, { count: 1, timeoutMs: 20000 });
  const [decided] = await standin.reports({ channel: '/frames-local.html', id: 'decided' });
  assert.equal(decided.ok, true, JSON.stringify(decided));
  assert.equal(after.ok, true);
  assert.match(JSON.stringify(after.value), /127\.0\.0\.2:18080\/frames-local\.html/, 'main stays on the service page');
  // No local page ever ran inside main: every call traced from main came from the web origin.
  const fromMain = app.stderrLines().filter((t) => isCall(t, { label: 'main' }));
  assert.ok(fromMain.length > 0);
  assert.ok(fromMain.every((t) => !t.includes('app://localhost')), fromMain.join('\n'));
});

test('the service page reads why its call was refused: a name it got wrong, a command outside the grant, a limit', async () => {
  const page = '/frames-local.html';
  const nested = (depth) => (depth === 0 ? 0 : [nested(depth - 1)]);
  const steps = [
    { invoke: 'is_logged_in', id: 'login-before' },
    { invoke: 'no_such_command', id: 'unknown' },
    { invoke: 'show_main ', id: 'unknown-space' },
    { invoke: 'plugin:window|show', id: 'outside' },
    // Posted by hand, even by the service page itself: only its page API holds the call key.
    { eval: rawPost(`'{"cmd":"plugin:event|emit","args":{"event":"onLoginChanged","payload":{"isLogin":false,"isLogin":true}}}'`), id: 'repeated' },
    { invoke: 'check_valid_installed', args: nested(64), id: 'deep' },
    {
      eval: `window.__DIDI__.core.invoke('save_file', { filename: 'a', data: 'A'.repeat(64 * 1024 * 1024) }).then(() => 'sent', (e) => String(e))`,
      id: 'large',
    },
    { invoke: 'is_logged_in', id: 'login' },
    // The call key travels in the transport's address: the page must not read it back.
    { eval: `JSON.stringify(performance.getEntriesByType('resource').map((e) => e.name).filter((n) => !n.startsWith('http')))`, id: 'timings' },
  ];
  await standin.queue(page, steps);
  const reports = await standin.waitForReports({ channel: page, kind: 'result', id: 'timings' }, { count: 1, timeoutMs: 60000 });
  const byId = Object.fromEntries((await standin.reports({ channel: page, kind: 'result' })).map((r) => [r.id, r]));
  assert.equal(reports.length, 1);
  assert.deepEqual([byId.unknown.ok, byId.unknown.error], [false, 'command no_such_command not found']);
  assert.equal(byId['unknown-space'].error, 'command show_main  not found');
  assert.equal(byId.outside.error, 'command plugin:window|show not allowed');
  assert.equal(byId.repeated.value, 'failed');
  assert.deepEqual([byId.deep.ok, byId.deep.error], [false, 'nesting deeper than 64']);
  // The page API measures the body before it sends it: the 64 MiB never leave the page.
  assert.match(byId.large.value, /^body of 6710\d{4} bytes is over the limit of 67108864$/);
  // The login event with its key given twice was acted on by nobody.
  assert.equal(byId.login.ok, true);
  assert.equal(byId.login.value, byId['login-before'].value);
  assert.equal(byId.timings.value, '[]', 'no timing entry shows a call address');
});

test('a page of the service framed by a foreign site is a foreign page there, in "translate" and in "main"', async () => {
  const commands = ['get_update_server', 'plugin:os|locale', 'website_translation_destroy'];
  const framedSteps = (channel) => [
    { probe: true, id: `${channel}-probe` },
    ...commands.map((cmd) => ({ eval: post({ cmd, args: {} }), id: `${channel}-${cmd}` })),
  ];
  const framed = (channel, steps) => standin.frameHostUrl(standin.driverUrl(steps, { host: 'web', channel, poll: 0 }), { host: 'foreign' });

  // "translate": the service page opens a foreign page that frames one of the service's.
  const inTranslate = [...framedSteps('translate-frame'), { eval: post({ cmd: 'plugin:event|emit', args: { event: 'scroll', payload: { scroll_x: 0, scroll_y: 1 } } }), id: 'translate-frame-scroll' }];
  await standin.queue('/frames-local.html', [{
    invoke: 'website_translation_create',
    args: { url: framed('translate-frame', inTranslate), isOriginal: false, script: '', position: { x: 10, y: 10, width: 400, height: 300 } },
    id: 'create',
  }]);
  const inside = await standin.waitForReports({ channel: 'translate-frame', kind: 'result' }, { count: inTranslate.length, timeoutMs: 30000 });
  const byId = Object.fromEntries(inside.map((r) => [r.id, r]));
  assert.equal(byId['translate-frame-probe'].value.didi, null);
  for (const cmd of commands) assert.equal(byId[`translate-frame-${cmd}`].value, 'failed', cmd);
  assert.equal(byId['translate-frame-scroll'].value, 'failed', 'not even what the foreign row of "translate" allows');
  assert.ok(await x.findWindow('translate', { pid: app.pid }), 'translate is still open');
  await standin.queue('/frames-local.html', [{ invoke: 'website_translation_destroy', id: 'destroy' }]);
  await standin.waitForReports({ id: 'destroy' }, { count: 1, timeoutMs: 15000 });

  // "main": the service page goes to a foreign page that frames one of the service's.
  const inMain = [...framedSteps('main-frame'), { eval: post({ cmd: 'plugin:event|emit', args: { event: 'onNavigationChanged', payload: { url: '' } } }), id: 'main-frame-emit' }];
  await standin.queue('/frames-local.html', [{ navigate: framed('main-frame', inMain) }]);
  const inMainReports = await standin.waitForReports({ channel: 'main-frame', kind: 'result' }, { count: inMain.length, timeoutMs: 30000 });
  const inMainById = Object.fromEntries(inMainReports.map((r) => [r.id, r]));
  assert.equal(inMainById['main-frame-probe'].value.didi, null);
  for (const cmd of commands) assert.equal(inMainById[`main-frame-${cmd}`].value, 'failed', cmd);
  assert.equal(inMainById['main-frame-emit'].value, 'failed', 'not even what the foreign row of "main" allows');
});
