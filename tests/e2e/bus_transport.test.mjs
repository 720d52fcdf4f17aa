// The command transport under hostile bodies and the event bus's addressing, in the real program:
// a foreign frame cannot end or stall it, nor flood it while the service page around it calls, a
// send to a window label never reaches the native listeners, and a local page listening for any
// target hears a send to another window.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { floodCallsScript, floodScript, peakRssKiB, resetPeakRss, rssKiB } from './lib/flood.mjs';
import { BINARY, cleanup, launchApp, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { parseNativeListener, traces } from './lib/trace_lines.mjs';

let x;
let standin;
let app;
let address;
let page = '/login';
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  address = await inspectorAddress();
  app = await launchApp({ binary: BINARY, display: x.display, env: inspectorEnv(address) });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
});
after(cleanup);

let batch = 0;
async function run(channel, steps, { host, timeoutMs = 60000 } = {}) {
  batch += 1;
  const prefix = `b${batch}-`;
  const tagged = steps.map((step) => ({ ...step, id: prefix + step.id }));
  await standin.queue(channel, tagged, host ? { host } : undefined);
  await standin.waitForReports({ channel, kind: 'result', id: tagged.at(-1).id }, { timeoutMs });
  const byId = {};
  for (const r of await standin.reports({ channel, kind: 'result' }))
    if (r.id?.startsWith(prefix)) byId[r.id.slice(prefix.length)] = r;
  return byId;
}

// A raw POST to the transport from the page, answered with what the page could see of it.
const rawPost = (bodyExpression) =>
  `fetch('ipc://localhost/', { method: 'POST', headers: { 'Content-Type': 'text/plain;charset=UTF-8' }, body: ${bodyExpression} })` +
  `.then((r) => r.text().then((t) => 'answered ' + r.status + ' ' + t.slice(0, 80)), (e) => 'failed ' + e)`;

test('a foreign frame in "main" cannot end or stall the program with a hostile body', async () => {
  const deep = `'{"cmd":"check_valid_installed","args":' + '['.repeat(200000) + ']'.repeat(200000) + '}'`;
  const huge = `'{"cmd":"check_valid_installed","args":"' + 'x'.repeat(64 * 1024 * 1024) + '"}'`;
  const foreign = standin.driverUrl([], { host: 'foreign', channel: 'hostile-frame' });
  await standin.queue(page, [{ navigate: standin.frameHostUrl(foreign) }]);
  await standin.waitForReports({ kind: 'ready', channel: 'hostile-frame' }, { count: 1, timeoutMs: 30000 });
  page = '/frame-host.html';
  const byId = await run('hostile-frame', [
    { eval: rawPost(deep), id: 'deep' },
    { eval: rawPost(huge), id: 'huge' },
    // The engine's reader of a Blob body brings the program down: such a body must never reach it.
    { eval: rawPost(`new Blob(['{"cmd":"check_valid_installed","args":{}}'])`), id: 'blob' },
  ], { host: 'foreign' });
  for (const id of ['deep', 'huge', 'blob']) {
    assert.equal(byId[id].ok, true, JSON.stringify(byId[id]));
    assert.match(String(byId[id].value), /^failed /, `${id}: a foreign page only sees its call fail`);
  }
  assert.equal(app.running, true, 'the program still runs');
  const next = await run(page, [{ invoke: 'check_valid_installed', id: 'next' }]);
  assert.equal(next.next.ok, true, JSON.stringify(next.next));
  assert.equal(typeof next.next.value, 'boolean');
});

// The engine would copy every posted body into this process before the scheme handler runs: the
// frame's calls carry no call key, so its own web process cancels them unsent.
test('a flood of large bodies from a foreign frame is refused unread while the service page is answered', async () => {
  // The service page (the frame host) calls from the flood's start to its end.
  // It floods until the service page has been answered a few times during it.
  const armed = await run(page, [{ eval: floodCallsScript({ stopAfter: 5, limitMs: 90000 }), id: 'arm' }]);
  assert.equal(armed.arm.value, 'armed');
  const before = rssKiB(app.pid);
  resetPeakRss(app.pid);
  // The flood ends once the page was answered five times: a wave holds the web process the page
  // shares for about a second, so that takes longer than a step's usual 15 s on a slow machine.
  const settleMs = 100000;
  const flood = run('hostile-frame', [{ eval: floodScript({ count: 4, mib: 62, waves: 10000 }), id: 'flood', settleMs }], {
    host: 'foreign',
    timeoutMs: 110000,
  });
  const calls = await run(page, [{ eval: 'window.__floodCalls', id: 'calls', settleMs }], { timeoutMs: 110000 });
  const flooded = (await flood).flood;
  const peak = peakRssKiB(app.pid);

  assert.equal(flooded.ok, true, JSON.stringify(flooded));
  assert.ok(flooded.value.outcomes.flat().length >= 4);
  for (const outcome of flooded.value.outcomes.flat()) assert.equal(outcome, 'failed', 'a foreign page only sees its call fail');
  const record = calls.calls.value;
  assert.equal(record.state, 'done', JSON.stringify(record));
  assert.deepEqual(record.failures, []);
  assert.ok(record.times.length >= 5, 'the service page was answered during the flood');
  // Four 62 MiB bodies were never read: the program grew by far less than one.
  const grownMiB = (peak - before) / 1024;
  assert.ok(grownMiB < 62, `peak resident memory grew by ${grownMiB.toFixed(1)} MiB during the flood`);
  assert.equal(app.running, true);
});

test('a foreign frame floods by no other way either: XMLHttpRequest, a worker', async () => {
  for (const via of ['xhr', 'worker']) {
    const before = rssKiB(app.pid);
    resetPeakRss(app.pid);
    const flooded = (await run('hostile-frame', [{ eval: floodScript({ count: 3, mib: 62, waves: 1, via }), id: `flood-${via}` }], { host: 'foreign' }))[`flood-${via}`];
    const grownMiB = (peakRssKiB(app.pid) - before) / 1024;
    assert.equal(flooded.ok, true, JSON.stringify(flooded));
    assert.deepEqual(flooded.value.outcomes.flat(), ['failed', 'failed', 'failed'], via);
    assert.ok(grownMiB < 62, `${via}: peak resident memory grew by ${grownMiB.toFixed(1)} MiB`);
  }
  const next = await run(page, [{ invoke: 'check_valid_installed', id: 'after-floods' }]);
  assert.equal(next['after-floods'].ok, true, JSON.stringify(next['after-floods']));
});

test('a send to the label "main" reaches no native listener; a send to all does', async () => {
  const traced = () => traces(app.stderrLines(), parseNativeListener).filter((t) => t.event === 'onLoginChanged').length;
  const before = traced();
  await run(page, [{ emitTo: 'main', name: 'onLoginChanged', payload: { isLogin: false }, id: 'to-main' }]);
  // The sends are taken in order and each traces its native call as it is taken: once the later
  // one's line is out, one of the earlier would be out before it.
  await run(page, [{ emit: 'onLoginChanged', payload: { isLogin: false }, id: 'to-all' }]);
  await waitFor(() => traced() >= before + 1, { timeoutMs: 5000, what: 'the native listener call' });
  assert.equal(traced(), before + 1, 'emit_to("main") stays with page listeners');
});

test('a local page listening for any target hears a send to another window; one for "main" does not', async () => {
  const info = await inspectPage(address, 'app://localhost/info');
  await waitFor(() => info.evaluate('!!window.__DIDI__'), { timeoutMs: 20000, what: 'the page API in info' });
  await info.evaluate(`(async () => {
    window.__heard = [];
    await window.__DIDI__.event.listen('onProbe', (e) => window.__heard.push(['any', e.payload]));
    await window.__DIDI__.event.listen('onProbe', (e) => window.__heard.push(['main', e.payload]), { target: 'main' });
    return true;
  })()`);
  await run(page, [{ emitTo: 'welcome', name: 'onProbe', payload: { n: 1 }, id: 'to-welcome' }]);
  await waitFor(async () => (await info.evaluate('window.__heard.length')) > 0, { timeoutMs: 5000, what: 'the delivery in info' });
  await run(page, [{ emitTo: 'main', name: 'onProbe', payload: { n: 2 }, id: 'to-main' }]);
  await waitFor(async () => (await info.evaluate('window.__heard.length')) >= 3, { timeoutMs: 5000, what: 'both deliveries in info' });
  assert.deepEqual(await info.evaluate('window.__heard'), [
    ['any', { n: 1 }],
    ['any', { n: 2 }],
    ['main', { n: 2 }],
  ]);
  info.close();
});
