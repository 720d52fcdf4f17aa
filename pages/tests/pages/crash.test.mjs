// Page crash reporting: failures of a page reach the update host's tunnel as envelopes posted
// through the native HTTP service.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const FETCH = 'plugin:http|fetch';

/** The envelope of one recorded fetch, parsed from its wire form. */
function envelopeOf(call) {
  const bytes = Buffer.from(call.args.clientConfig.data, 'base64');
  const items = [];
  let at = bytes.indexOf(10);
  const header = JSON.parse(bytes.subarray(0, at).toString('utf8'));
  at += 1;
  while (at < bytes.length) {
    const end = bytes.indexOf(10, at);
    const itemHeader = JSON.parse(bytes.subarray(at, end).toString('utf8'));
    const start = end + 1;
    // Text items may leave out their length: then the payload runs to the line's end.
    const lineEnd = bytes.indexOf(10, start) === -1 ? bytes.length : bytes.indexOf(10, start);
    const length = itemHeader.length ?? lineEnd - start;
    items.push({ header: itemHeader, payload: JSON.parse(bytes.subarray(start, start + length).toString('utf8')) });
    at = start + length + 1;
  }
  return { header, items };
}

async function throwInPage(page, message) {
  await page.evaluate((m) => {
    setTimeout(() => {
      throw new Error(m);
    }, 0);
  }, message);
}

describe('page crash reporting', () => {
  it('posts one envelope per uncaught error to the tunnel, in the wire form', async () => {
    const { page } = await pages.open('/welcome', { updateServer: 'https://update.test' });
    await page.locator('[data-route="welcome"]').waitFor();
    await throwInPage(page, 'boom from the page');
    const [post] = await waitForCalls(page, FETCH, 1);
    await waitForCalls(page, 'plugin:http|fetch_read_body', 1);

    const config = post.args.clientConfig;
    assert.equal(config.method, 'POST');
    assert.equal(config.url, 'https://update.test/sentry');
    assert.deepEqual(config.headers, [['content-type', 'text/plain;charset=UTF-8']]);

    const { header, items } = envelopeOf(post);
    assert.match(header.event_id, /^[0-9a-f]{32}$/);
    assert.equal(header.dsn, 'https://pk@invalid/0');
    assert.equal(header.sdk.name, 'sentry.javascript.browser');
    assert.equal(items.length, 1);
    const [{ header: itemHeader, payload: event }] = items;
    assert.equal(itemHeader.type, 'event');
    assert.equal(event.event_id, header.event_id);
    assert.equal(event.exception.values[0].value, 'boom from the page');
    assert.equal(event.tags.isApp, 'true');
    assert.equal(event.environment, 'real');
    assert.equal(event.release, undefined);
    assert.match(event.request.url, /\/welcome$/);
    // The pages' own calls to the native side are no breadcrumbs.
    assert.ok(!(event.breadcrumbs ?? []).some((b) => String(b.data?.url ?? '').startsWith('ipc:')));
    assert.equal((await page.evaluate((c) => window.__fake.count(c), FETCH)), 1);
    await page.close();
  });

  it('drops a post that fails, once, and goes on reporting', async () => {
    const settings = { answers: { [FETCH]: { error: 'url not allowed on the configured scope: https://update.test/sentry' } } };
    const { page, errors } = await pages.open('/info', settings);
    await page.locator('[data-route="info"]').waitFor();
    await throwInPage(page, 'first');
    await waitForCalls(page, FETCH, 1);
    await throwInPage(page, 'second');
    await waitForCalls(page, FETCH, 2);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    const posts = await page.evaluate((c) => window.__fake.calls.filter((x) => x.cmd === c), FETCH);
    // One post per error: the failures themselves never became events.
    assert.deepEqual(
      posts.map((p) => envelopeOf(p).items[0].payload.exception.values[0].value),
      ['first', 'second'],
    );
    assert.deepEqual(errors.map((e) => e.message), ['first', 'second']);
    await page.locator('[data-route="info"]').waitFor();
    await page.close();
  });

  it('reports a failed start-up call as an unhandled rejection, and never a session', async () => {
    const settings = { answers: { 'plugin:os|locale': { error: 'the os service refused' } } };
    const { page } = await pages.open('/setting', settings);
    const [post] = await waitForCalls(page, FETCH, 1);
    const { items } = envelopeOf(post);
    assert.deepEqual(items.map((i) => i.header.type), ['event']);
    const event = items[0].payload;
    assert.equal(event.exception.values[0].mechanism.type, 'auto.browser.global_handlers.onunhandledrejection');
    assert.match(JSON.stringify(event.exception.values[0]), /the os service refused/);
    assert.equal(event.tags.isApp, 'true');
    await page.close();
  });
});
