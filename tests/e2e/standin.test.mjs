// Self-test of the stand-in service: its documents, its records and its control API, on free ports so
// it can run beside a stand-in that an app test holds on the fixed ones.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

import { buildEnvelope, cleanup, parseEnvelope, startStandin } from './lib/harness.mjs';

const DRIVER_SOURCE = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'standin', 'driver.js'), 'utf8');

let standin;

before(async () => {
  standin = await startStandin({ port: 0, controlPort: 0 });
});
after(cleanup);
beforeEach(() => standin.reset());

async function get(host, path, init = {}) {
  return fetch(new URL(path, standin.origins[host]), { ...init, signal: AbortSignal.timeout(5000) });
}

describe('update host', () => {
  const releaseCases = [
    { name: 'no update', patch: { update: { scenario: 'none' } }, status: 204 },
    {
      name: 'manual update, keyed by target',
      patch: { update: { scenario: 'manual', version: '1.6.0', package: 'p.tar.gz' } },
      status: 200,
      check: (doc, base) => {
        assert.equal(doc.version, '1.6.0');
        assert.equal(doc.platforms['linux-x86_64'].url, `${base}/packages/p.tar.gz`);
        assert.equal(doc.platforms['linux-x86_64'].signature, Buffer.from('untrusted comment: sig\nRWQ\n').toString('base64'));
        assert.equal(typeof doc.pub_date, 'string');
      },
    },
    {
      name: 'flat form, no signature',
      patch: { update: { scenario: 'forced', form: 'flat', signature: null, url: 'http://x/p' } },
      status: 200,
      check: (doc) => {
        assert.equal(doc.url, 'http://x/p');
        assert.equal('signature' in doc, false);
        assert.equal('platforms' in doc, false);
      },
    },
    {
      name: 'a whole document of the test',
      patch: { update: { scenario: 'manual', document: { version: 'x', pub_date: 'not a date' }, status: 200 } },
      status: 200,
      check: (doc) => assert.deepEqual(doc, { version: 'x', pub_date: 'not a date' }),
    },
    { name: 'a forced status', patch: { update: { scenario: 'manual', status: 503 } }, status: 503 },
  ];

  for (const c of releaseCases) {
    test(`release endpoint: ${c.name}`, async () => {
      await standin.putPackage('p.tar.gz.sig', Buffer.from('untrusted comment: sig\nRWQ\n'));
      await standin.set(c.patch);
      const answer = await get('update', '/update/linux/x86_64/1.4.0');
      assert.equal(answer.status, c.status);
      const text = await answer.text();
      if (c.status === 204) assert.equal(text, '');
      if (c.check) c.check(JSON.parse(text), standin.origins.update);
    });
  }

  const typeCases = [
    { patch: { update: { scenario: 'manual' } }, body: { update_type: 'manual' } },
    { patch: { update: { scenario: 'forced' } }, body: { update_type: 'forced' } },
    { patch: { update: { scenario: 'forced' }, updateType: { value: 'weird' } }, body: { update_type: 'weird' } },
  ];
  for (const c of typeCases) {
    test(`update type ${JSON.stringify(c.patch)}`, async () => {
      await standin.set(c.patch);
      const answer = await get('update', '/update/type');
      assert.equal(answer.status, 200);
      assert.deepEqual(await answer.json(), c.body);
    });
  }

  test('update type can be a body that is not JSON, with any status', async () => {
    await standin.set({ updateType: { body: '<html>oops', status: 502 } });
    const answer = await get('update', '/update/type');
    assert.equal(answer.status, 502);
    assert.equal(await answer.text(), '<html>oops');
  });

  test('release history: default entries in the published form, then the test\'s own', async () => {
    const first = await (await get('update', '/releases/history/v2')).json();
    assert.ok(Array.isArray(first) && first.length > 0);
    for (const entry of first) {
      assert.equal(typeof entry.version, 'string');
      assert.equal(typeof entry.notes, 'object');
      assert.ok(!Number.isNaN(Date.parse(entry.pub_date)));
    }
    await standin.set({ history: { entries: { not: 'an array' } } });
    assert.deepEqual(await (await get('update', '/releases/history/v2')).json(), { not: 'an array' });
  });

  test('packages: served from the state dir, failing on demand, names checked', async () => {
    const data = Buffer.from('package bytes '.repeat(100));
    const url = await standin.putPackage('tarova-didi-1.5.0.tar.gz', data);
    assert.equal(url, `${standin.origins.update}/packages/tarova-didi-1.5.0.tar.gz`);
    const answer = await fetch(url);
    assert.equal(answer.status, 200);
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), data);

    await standin.set({ packages: { mode: 'error' } });
    assert.equal((await fetch(url)).status, 500);

    await standin.set({ packages: { mode: 'truncate' } });
    await assert.rejects(async () => (await fetch(url)).arrayBuffer());

    // hold: half the bytes, the rest only once the mode changes.
    await standin.set({ packages: { mode: 'hold' } });
    const reader = (await fetch(url)).body.getReader();
    const chunks = [];
    let received = 0;
    while (received < data.length / 2) {
      const { value } = await reader.read();
      chunks.push(value);
      received += value.length;
    }
    assert.equal(received, data.length / 2);
    await standin.set({ packages: { mode: 'ok' } });
    for (let part = await reader.read(); !part.done; part = await reader.read()) chunks.push(part.value);
    assert.deepEqual(Buffer.concat(chunks), data);

    for (const bad of ['/packages/..%2Fsettings', '/packages/.hidden', '/packages/missing']) {
      assert.equal((await get('update', bad)).status, 404, bad);
    }
  });
});

describe('crash tunnel', () => {
  const event = { event_id: 'a'.repeat(32), level: 'error', message: 'boom', release: 'tarova-didi@1.4.0' };

  test('keeps each envelope, parsed, with the headers of its POST', async () => {
    const body = buildEnvelope({ event_id: event.event_id }, [{ type: 'event', payload: event }]);
    const answer = await get('update', '/sentry', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body,
    });
    assert.equal(answer.status, 200);
    const [envelope] = await standin.waitForEnvelopes({}, { count: 1, timeoutMs: 5000 });
    assert.equal(envelope.contentType, 'text/plain;charset=UTF-8');
    assert.equal(envelope.raw, body.toString());
    assert.deepEqual(envelope.header, { event_id: event.event_id });
    assert.deepEqual(envelope.items[0].header, { type: 'event', length: Buffer.byteLength(JSON.stringify(event)) });
    assert.deepEqual(envelope.items[0].payload, event);
    assert.deepEqual(envelope.problems, []);
    const [post] = await standin.requests({ host: 'update', path: '/sentry' });
    assert.equal(envelope.requestSeq, post.seq);
  });

  for (const status of [200, 429, 500]) {
    test(`answers ${status} when told to, and still keeps the envelope`, async () => {
      await standin.set({ tunnel: { status } });
      const answer = await get('update', '/sentry', { method: 'POST', body: buildEnvelope({}, [{ type: 'event', payload: {} }]) });
      assert.equal(answer.status, status);
      assert.equal((await standin.envelopes()).length, 1);
    });
  }
});

describe('envelope reading', () => {
  const wellFormed = buildEnvelope({ event_id: 'e1' }, [
    { type: 'event', payload: { message: 'ä' } },
    { type: 'attachment', payload: 'line one\nline two' },
  ]);
  const cases = [
    { name: 'well formed, multi-byte text and a payload with a line break', body: wellFormed, items: 2, problems: [] },
    { name: 'empty header object', body: Buffer.from('{}\n{"type":"event","length":2}\n{}\n'), items: 1, problems: [] },
    { name: 'no final line break', body: Buffer.from('{}\n{"type":"event","length":2}\n{}'), items: 1, problems: [/no line break after the payload/] },
    { name: 'length too long', body: Buffer.from('{}\n{"type":"event","length":9}\n{}\n'), items: 1, problems: [/runs past/] },
    { name: 'length missing', body: Buffer.from('{}\n{"type":"event"}\n{}\n'), items: 1, problems: [/has no length/] },
    { name: 'header not JSON', body: Buffer.from('nope\n{"type":"event","length":2}\n{}\n'), items: 1, problems: [/envelope header/] },
    { name: 'empty body', body: Buffer.alloc(0), items: 0, problems: [/empty body/] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const parsed = parseEnvelope(c.body);
      assert.equal(parsed.items.length, c.items);
      assert.equal(parsed.problems.length, c.problems.length, parsed.problems.join('; '));
      c.problems.forEach((re, i) => assert.match(parsed.problems[i], re));
    });
  }

  test('payload bytes are counted in bytes, not characters', () => {
    const parsed = parseEnvelope(wellFormed);
    assert.deepEqual(parsed.items[0].payload, { message: 'ä' });
    assert.equal(parsed.items[1].payloadText, 'line one\nline two');
  });
});

describe('records and control', () => {
  test('a request is recorded with its host, query, headers and body', async () => {
    await get('web', '/login?url=http%3A%2F%2Fx', { headers: { 'User-Agent': 'UA, with commas v1', Origin: 'app://localhost' } });
    await get('account', '/form', { method: 'POST', body: 'a=1' });
    const [login] = await standin.requests({ host: 'web', path: '/login' });
    assert.equal(login.method, 'GET');
    assert.equal(login.query.url, 'http://x');
    assert.equal(login.search, '?url=http%3A%2F%2Fx');
    assert.equal(login.userAgent, 'UA, with commas v1');
    assert.equal(login.originHeader, 'app://localhost');
    assert.ok(login.rawHeaders.some(([k, v]) => k.toLowerCase() === 'user-agent' && v === 'UA, with commas v1'));
    const [form] = await standin.requests({ host: 'account', method: 'POST' });
    assert.equal(form.body, 'a=1');
    assert.deepEqual(await standin.requests({ host: 'web', since: form.seq }), []);
  });

  test('waiting for a request resolves when it comes and reports a time-out otherwise', async () => {
    const waiting = standin.waitForRequests({ host: 'foreign', pathPrefix: '/late' }, { count: 2, timeoutMs: 5000 });
    await get('foreign', '/late/1');
    await get('foreign', '/late/2');
    assert.deepEqual((await waiting).map((r) => r.path), ['/late/1', '/late/2']);
    await assert.rejects(standin.waitForRequests({ path: '/never' }, { timeoutMs: 200 }), /waited 200 ms/);
  });

  test('reset forgets records and settings', async () => {
    await standin.set({ update: { scenario: 'forced' } });
    await get('web', '/x');
    await standin.reset();
    assert.deepEqual(await standin.requests(), []);
    assert.equal((await standin.settings()).update.scenario, 'none');
  });

  const badPatches = [
    [{ updat: {} }, /unknown section "updat"/],
    [{ update: { scenaro: 'manual' } }, /unknown key "update.scenaro"/],
    [{ update: { scenario: 'sometimes' } }, /bad value for "update.scenario"/],
    [{ tunnel: { status: 99 } }, /bad value for "tunnel.status"/],
    [{ unreachable: { update: 'maybe' } }, /bad value/],
    [{ update: { package: '../x' } }, /bad value for "update.package"/],
    [[], /must be a JSON object/],
  ];
  for (const [patch, message] of badPatches) {
    test(`refuses the settings patch ${JSON.stringify(patch)}`, async () => {
      await assert.rejects(standin.set(patch), message);
    });
  }

  test('the control API is not served on the service hosts', async () => {
    const answer = await get('web', '/__control/requests');
    assert.match(answer.headers.get('content-type'), /text\/html/);
    assert.equal(new URL(standin.control).hostname, '127.0.0.9');
  });

  const reachability = [
    ['refuse', /fetch failed/],
    ['reset', /fetch failed/],
    ['hang', /aborted|timeout/i],
  ];
  for (const [mode, failure] of reachability) {
    test(`the update host can be unreachable (${mode}) and come back`, async () => {
      await standin.set({ unreachable: { update: mode } });
      await assert.rejects(
        fetch(`${standin.origins.update}/update/type`, { signal: AbortSignal.timeout(800) }),
        failure,
      );
      await standin.set({ unreachable: { update: false } });
      assert.equal((await get('update', '/update/type')).status, 200);
    });
  }
});

describe('pages', () => {
  test('the login page carries the back button and the address to return to', async () => {
    const html = await (await get('web', '/login?url=http%3A%2F%2F127.0.0.2%3A18080')).text();
    assert.match(html, /data-area="Back"/);
    assert.match(html, /<code id="return-to">http:\/\/127\.0\.0\.2:18080<\/code>/);
    assert.match(html, /<script src="\/driver.js"><\/script>/);
  });

  test('any path shows its own URL, escaped', async () => {
    const html = await (await get('account', '/some/<b>path?q="1"')).text();
    assert.match(html, /<h1 id="path">\/some\/%3Cb%3Epath<\/h1>/);
    assert.doesNotMatch(html, /<b>/);
  });

  test('the frame host frames http(s) addresses only', async () => {
    const src = standin.driverUrl([{ invoke: 'get_update_server' }], { host: 'foreign' });
    const html = await (await fetch(standin.frameHostUrl(src, { sandbox: 'allow-scripts' }))).text();
    assert.ok(html.includes(`src="${src.replaceAll('&', '&amp;').replaceAll('"', '&quot;')}"`));
    assert.match(html, /sandbox="allow-scripts"/);
    const refused = await fetch(standin.frameHostUrl('javascript:alert(1)'));
    assert.equal(refused.status, 400);
  });

  test('the driver page and its script are served on the foreign origin too', async () => {
    assert.match(await (await get('foreign', '/bridge-driver.html')).text(), /Bridge driver/);
    const script = await get('foreign', '/driver.js');
    assert.match(script.headers.get('content-type'), /javascript/);
    assert.equal(await script.text(), DRIVER_SOURCE);
  });

  test('a custom page replaces the built-in answer until removed', async () => {
    await standin.setPage({ host: 'web', path: '/custom', body: '<p>mine</p>', status: 201 });
    const answer = await get('web', '/custom');
    assert.equal(answer.status, 201);
    assert.equal(await answer.text(), '<p>mine</p>');
    await standin.setPage({ host: 'web', path: '/custom', body: null });
    assert.match(await (await get('web', '/custom')).text(), /id="path">\/custom</);
  });
});

// ---- the driver script, run against a simulated page and a fake page API ----

function fakePage({ href, withApi = true }) {
  const url = new URL(href);
  const listeners = {};
  const emitted = [];
  const handlers = new Map();
  const page = {
    location: { href: url.href, search: url.search, pathname: url.pathname, origin: url.origin, assign: () => {} },
    history: { length: 1, pushState: () => {}, back: () => {} },
    navigator: { userAgent: 'FakeKit/1 ZuroDesktop,TarovaDidiApp/WIN,v1.4.0' },
    document: {
      title: 'fake',
      referrer: '',
      documentElement: { getAttribute: (name) => (name === 'color-theme' ? 'dark' : null) },
      body: { getAttribute: () => null, appendChild: () => {} },
      createElement: () => ({}),
      querySelector: (selector) => (selector === '[data-area="Back"]' ? { style: { visibility: 'hidden' } } : null),
    },
    getComputedStyle: (el) => ({ visibility: el.style.visibility || 'visible' }),
    scrollX: 0,
    scrollY: 0,
    URLSearchParams,
    AbortController,
    setTimeout,
    clearTimeout,
    fetch: (path, init) => fetch(new URL(path, url), init),
    addEventListener: (type, fn) => (listeners[type] ??= []).push(fn),
  };
  page.window = page;
  page.top = page;
  const context = vm.createContext(page);
  if (withApi) {
    page.__DIDI__ = {
      core: {
        invoke: (cmd, args) =>
          cmd === 'get_update_server' ? Promise.resolve('http://127.0.0.4:18080') : Promise.reject(`${cmd} is not allowed`),
      },
      event: {
        listen: async (name, handler) => {
          handlers.set(name, handler);
          return () => handlers.delete(name);
        },
        emit: async (name, payload) => {
          emitted.push({ name, payload });
        },
        emitTo: async (label, name, payload) => {
          emitted.push({ label, name, payload });
        },
      },
    };
  }
  vm.runInContext(DRIVER_SOURCE, context);
  return {
    load: () => (listeners.load ?? []).forEach((fn) => fn()),
    leave: () => (listeners.pagehide ?? []).forEach((fn) => fn()),
    fire: (name, payload) => handlers.get(name)?.({ event: name, id: 1, payload }),
    emitted,
  };
}

describe('driver script', () => {
  test('runs the steps of its query string and reports each result in order', async () => {
    const steps = [
      { invoke: 'get_update_server', id: 'server' },
      { invoke: 'terminate' },
      { listen: 'onLoggedIn' },
      { emit: 'scroll', payload: { y: 3 } },
      { emitTo: 'main', name: 'onLogClick', payload: 'x' },
      { eval: '6 * 7' },
      { probe: true },
      { frobnicate: true },
    ];
    const page = fakePage({ href: standin.driverUrl(steps, { channel: 'main-driver' }) });
    page.load();
    await standin.waitForReports({ channel: 'main-driver', kind: 'done' }, { timeoutMs: 5000 });
    const results = await standin.reports({ channel: 'main-driver', kind: 'result' });
    const expected = [
      ['invoke', true, 'http://127.0.0.4:18080'],
      ['invoke', false, 'terminate is not allowed'],
      ['listen', true, 'listening'],
      ['emit', true, null],
      ['emitTo', true, null],
      ['eval', true, 42],
      ['probe', true, undefined],
      [null, false, { name: 'StepError', message: 'unknown step' }],
    ];
    assert.equal(results.length, expected.length);
    expected.forEach(([op, ok, value], i) => {
      assert.equal(results[i].op, op, `step ${i}`);
      assert.equal(results[i].ok, ok, `step ${i}`);
      if (value !== undefined) assert.deepEqual(ok ? results[i].value : results[i].error, value, `step ${i}`);
    });
    assert.equal(results[0].id, 'server');
    assert.equal(results[6].value.backButton.visibility, 'hidden');
    assert.equal(results[6].value.colorTheme.html, 'dark');
    assert.deepEqual(JSON.parse(JSON.stringify(page.emitted)), [
      { name: 'scroll', payload: { y: 3 } },
      { label: 'main', name: 'onLogClick', payload: 'x' },
    ]);
    const [ready] = await standin.reports({ channel: 'main-driver', kind: 'ready' });
    assert.match(ready.facts.userAgent, /TarovaDidiApp/);
    assert.deepEqual(ready.facts.didi, ['core', 'event']);

    page.fire('onLoggedIn', { isLogin: true });
    const [event] = await standin.waitForReports({ channel: 'main-driver', kind: 'event' }, { timeoutMs: 5000 });
    assert.equal(event.name, 'onLoggedIn');
    assert.deepEqual(event.payload, { isLogin: true });

    // Queued steps: unlisten, then a fence; an event fired between them must not be reported.
    await standin.queue('main-driver', [{ unlisten: 'onLoggedIn' }]);
    await standin.waitForReports({ channel: 'main-driver', op: 'unlisten' }, { timeoutMs: 25000 });
    page.fire('onLoggedIn', { isLogin: false });
    await standin.queue('main-driver', [{ report: 'fence' }]);
    await standin.waitForReports({ channel: 'main-driver', op: 'report' }, { timeoutMs: 25000 });
    assert.equal((await standin.reports({ channel: 'main-driver', kind: 'event' })).length, 1);
    page.leave();
  });

  test('without the page API, calls fail with a clear reason instead of hanging', async () => {
    const page = fakePage({
      href: standin.pageUrl('/bridge-driver.html', { steps: [{ invoke: 'show_main' }], poll: false, params: { didiWait: 100 } }),
      withApi: false,
    });
    page.load();
    const [result] = await standin.waitForReports({ kind: 'result' }, { timeoutMs: 5000 });
    assert.equal(result.ok, false);
    assert.match(result.error.message, /__DIDI__ is not defined/);
    const [ready] = await standin.reports({ kind: 'ready' });
    assert.equal(ready.facts.didi, null);
  });

  test('reports are recorded as requests to the page\'s own origin', async () => {
    const page = fakePage({ href: standin.driverUrl([], { host: 'foreign', poll: false }) });
    page.load();
    await standin.waitForReports({ host: 'foreign', kind: 'done' }, { timeoutMs: 5000 });
    const posts = await standin.requests({ host: 'foreign', path: '/__report', method: 'POST' });
    assert.equal(posts.length, 2);
    assert.equal(JSON.parse(posts[0].body).kind, 'ready');
  });
});
