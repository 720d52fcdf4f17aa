import { createEnvelope } from '@sentry/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { httpFetch } from '../src/native.js';
import { makeFetchTransport, tunnelUrl } from '../src/shell/crash.js';

const TUNNEL = 'https://update.example/sentry';
const envelope = (type = 'event') => createEnvelope({ event_id: 'e1' }, [[{ type }, { message: 'boom' }]]);

function answer(status, headers = {}) {
  return { status, headers: new Headers(headers) };
}

// A request function that answers from a list, one answer (or error) per post.
function poster(...answers) {
  const posts = [];
  const post = async (url, init) => {
    posts.push({ url, init });
    const next = answers.shift();
    if (next instanceof Error) throw next;
    return next ?? answer(200);
  };
  return { posts, post };
}

function transport(post) {
  const dropped = [];
  const t = makeFetchTransport(
    { url: TUNNEL, recordDroppedEvent: (reason, category) => dropped.push([reason, category]) },
    post,
  );
  return { t, dropped };
}

let unhandled;
const onUnhandled = (reason) => unhandled.push(reason);
beforeEach(() => {
  unhandled = [];
  process.on('unhandledRejection', onUnhandled);
});
afterEach(() => {
  process.off('unhandledRejection', onUnhandled);
  vi.useRealTimers();
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the crash-report transport', () => {
  it('posts one envelope as text to the tunnel', async () => {
    const { posts, post } = poster();
    const { t } = transport(post);
    await t.send(envelope());
    expect(posts).toHaveLength(1);
    const { url, init } = posts[0];
    expect(url).toBe(TUNNEL);
    expect(init).toMatchObject({
      method: 'POST',
      referrerPolicy: 'origin',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
    });
    const [header, item, payload] = init.body.split('\n');
    expect(JSON.parse(header)).toEqual({ event_id: 'e1' });
    expect(JSON.parse(item)).toMatchObject({ type: 'event' });
    expect(JSON.parse(payload)).toEqual({ message: 'boom' });
  });

  it('drops a failed post without retrying it and without a rejection', async () => {
    const { posts, post } = poster(new Error('url not allowed on the configured scope'));
    const { t, dropped } = transport(post);
    await expect(t.send(envelope())).resolves.toEqual({});
    await settle();
    expect(posts).toHaveLength(1);
    expect(dropped).toEqual([['network_error', 'error']]);
    expect(unhandled).toEqual([]);
  });

  it('settles even when the request function throws before it returns a promise', async () => {
    const { t, dropped } = transport(() => {
      throw new TypeError('no native API');
    });
    await expect(t.send(envelope())).resolves.toEqual({});
    await settle();
    expect(dropped).toEqual([['network_error', 'error']]);
    expect(unhandled).toEqual([]);
  });

  it.each([
    ['a 429 without rate-limit headers', answer(429), 60],
    ['Retry-After 120', answer(503, { 'Retry-After': '120' }), 120],
    ['X-Sentry-Rate-Limits for errors', answer(200, { 'X-Sentry-Rate-Limits': '30:error' }), 30],
  ])('holds posts back after %s for the given seconds', async (_what, first, seconds) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-01-01T00:00:00Z'));
    const { posts, post } = poster(first);
    const { t, dropped } = transport(post);
    await t.send(envelope());
    vi.setSystemTime(Date.now() + (seconds - 1) * 1000);
    await t.send(envelope());
    expect(posts).toHaveLength(1);
    expect(dropped).toEqual([['ratelimit_backoff', 'error']]);
    vi.setSystemTime(Date.now() + 2000);
    await t.send(envelope());
    expect(posts).toHaveLength(2);
  });

  it('names the tunnel on the update host', () => {
    expect(tunnelUrl('https://update.example')).toBe(TUNNEL);
    expect(tunnelUrl('')).toBeUndefined();
  });
});

// ---------------------------------------------------------------------------------------------

function fakeHttp(overrides = {}) {
  const calls = [];
  const http = {
    fetch: async (config) => (calls.push(['fetch', config]), 7),
    fetchSend: async (rid) => (
      calls.push(['fetchSend', rid]),
      { status: 429, statusText: 'Too Many', url: 'https://u/x', headers: [['Retry-After', '60'], ['bad name', 'x']], rid: 8 }
    ),
    fetchReadBody: async (rid) => (calls.push(['fetchReadBody', rid]), new TextEncoder().encode('{"a":1}')),
    fetchCancel: async (rid) => (calls.push(['fetchCancel', rid]), null),
    ...overrides,
  };
  globalThis.window = { __DIDI__: { http } };
  return calls;
}

describe('fetching through the native HTTP service', () => {
  afterEach(() => {
    delete globalThis.window;
  });

  it('sends method, URL, lower-cased headers and body bytes, and reads the answer', async () => {
    const calls = fakeHttp();
    const response = await httpFetch('https://u/sentry', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: 'héllo',
      referrerPolicy: 'origin',
    });
    const [, config] = calls[0];
    expect(config).toEqual({
      method: 'POST',
      url: 'https://u/sentry',
      headers: [['content-type', 'text/plain;charset=UTF-8']],
      data: new TextEncoder().encode('héllo'),
    });
    expect(calls.slice(1)).toEqual([['fetchSend', 7], ['fetchReadBody', 8]]);
    expect(response.status).toBe(429);
    expect(response.ok).toBe(false);
    expect(response.headers.get('retry-after')).toBe('60');
    expect(await response.json()).toEqual({ a: 1 });
  });

  it('fails an already aborted request without asking the native side', async () => {
    const calls = fakeHttp();
    const controller = new AbortController();
    controller.abort();
    await expect(httpFetch('https://u/x', { signal: controller.signal })).rejects.toThrow('Request canceled');
    expect(calls).toEqual([]);
  });

  it('cancels the native request on abort, and a failing cancel goes nowhere', async () => {
    let release;
    const calls = fakeHttp({
      fetchSend: () => new Promise((resolve) => (release = resolve)),
      fetchCancel: async (rid) => {
        calls.push(['fetchCancel', rid]);
        throw new Error('invalid request id');
      },
    });
    const controller = new AbortController();
    const pending = httpFetch('https://u/x', { signal: controller.signal });
    await settle();
    controller.abort();
    await expect(pending).rejects.toThrow('Request canceled');
    await settle();
    expect(calls.map(([name]) => name)).toEqual(['fetch', 'fetchCancel']);
    release({ status: 200, headers: [], rid: 1 });
    await settle();
    expect(unhandled).toEqual([]);
  });

  it('fails when the page runs outside the program', async () => {
    await expect(httpFetch('https://u/x')).rejects.toThrow('native API unavailable');
  });
});
