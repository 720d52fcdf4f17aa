// The network notice: shown while offline or after a failed probe, closed after 3 s or by its
// button.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const NOTICE = 'The network connection is unstable.';
const notice = (page) => page.getByRole('status').filter({ hasText: NOTICE });
const PROBE = 'plugin:updater|check';
const probes = (page) => page.evaluate((c) => window.__fake.count(c), PROBE);

describe('the network notice', () => {
  it('appears when the page goes offline and closes itself after 3 seconds', async () => {
    const { page } = await pages.open('/welcome', { locale: 'en-US' }, { clock: true });
    await page.locator('[data-route="welcome"]').waitFor();
    await waitForCalls(page, PROBE, 1);
    assert.equal(await notice(page).count(), 0);

    await pages.browser.context.setOffline(true);
    try {
      await notice(page).waitFor();
      await page.clock.runFor(2900);
      assert.equal(await notice(page).count(), 1);
      await page.clock.runFor(200);
      await notice(page).waitFor({ state: 'detached' });
    } finally {
      await pages.browser.context.setOffline(false);
    }
    await page.close();
  });

  it('closes at once by its close button', async () => {
    const { page } = await pages.open('/info', { locale: 'en-US', online: false }, { clock: true });
    await notice(page).waitFor();
    await notice(page).getByRole('button', { name: 'Close' }).click();
    await notice(page).waitFor({ state: 'detached' });
    await page.close();
  });

  it('starts offline with the notice and no probe; back online, a good probe shows nothing', async () => {
    const { page } = await pages.open('/welcome', { locale: 'en-US', online: false }, { clock: true });
    await notice(page).waitFor();
    assert.equal(await probes(page), 0);
    await page.clock.runFor(3100);
    await notice(page).waitFor({ state: 'detached' });

    await page.clock.resume();
    await page.evaluate(() => window.__fake.setOnline(true));
    await waitForCalls(page, PROBE, 1);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal(await notice(page).count(), 0);
    await page.close();
  });

  // The overlay's page asks for its language among many other pages' calls: a notice in the
  // fallback language would stay up for as long as the answer takes.
  it('waits for the page language before it shows, then shows in that language', async () => {
    const LOCALE = 'plugin:os|locale';
    const settings = { locale: 'en-US', online: false, answers: { [LOCALE]: { hold: true } } };
    const { page } = await pages.open('/capture', settings);
    await page.locator('[data-route="capture"]').waitFor({ state: 'attached' });
    // Asked for by the outermost provider, after the notice's own start has set it to show; two
    // frames later the page has drawn what that start rendered.
    await waitForCalls(page, LOCALE, 1);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.equal(await page.getByRole('status').count(), 0);
    await page.evaluate((c) => window.__fake.release(c), LOCALE);
    await notice(page).waitFor();
    await page.close();
  });

  it('shows the notice once and probes twice when the update host cannot be reached', async () => {
    const settings = { locale: 'en-US', answers: { [PROBE]: { error: 'error sending request' } } };
    const { page, errors } = await pages.open('/welcome', settings);
    await notice(page).waitFor();
    await waitForCalls(page, PROBE, 2);
    // Give a third probe, which must not come, the chance to show itself.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal(await notice(page).count(), 1);
    // The failed probe is the notice's business, not crash reporting's.
    const all = await page.evaluate(() => window.__fake.calls.map((c) => c.cmd));
    assert.equal(all.filter((c) => c === PROBE).length, 2);
    assert.ok(!all.includes('plugin:http|fetch'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the network notice in every window', () => {
  // Where the notice, its icon, text and close button lie, in window coordinates.
  const layout = (page) =>
    page.getByRole('status').evaluate((toast) => {
      const box = (el) => el.getBoundingClientRect().toJSON();
      const text = toast.querySelector('p');
      return {
        window: window.innerWidth,
        toast: box(toast),
        icon: box(toast.querySelector('svg')),
        close: box(toast.querySelector('[role="button"]')),
        textOverflows: text.scrollWidth > text.clientWidth + 1,
      };
    });
  const inside = (inner, outer) =>
    inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 && inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

  // [route, window width]: the narrow windows, and a wide one where the notice keeps one line.
  const windows = [
    ['/website-language', 240],
    ['/account', 280],
    ['/info', 320],
    ['/setting', 600],
  ];
  for (const [route, width] of windows) {
    for (const locale of ['en-US', 'id-ID', 'ko-KR']) {
      it(`stays inside the ${width} px window, with its icon whole (${locale})`, async () => {
        const { page } = await pages.open(route, { locale, online: false }, { clock: true });
        await page.getByRole('status').waitFor();
        await page.evaluate(() => document.fonts.ready);
        const { window: w, toast, icon, close, textOverflows } = await layout(page);
        assert.equal(w, width);
        assert.equal(toast.top, 16);
        assert.ok(Math.abs(w - toast.right - 28) < 0.5, `28 px from the right: ${JSON.stringify(toast)}`);
        assert.ok(toast.left >= 28 - 0.5, `at least 28 px from the left: ${JSON.stringify(toast)}`);
        assert.ok(toast.height >= 44, 'at least as high as one line');
        assert.ok(inside(icon, toast) && inside(close, toast), 'the icon and the close button are whole');
        assert.equal(textOverflows, false);
        if (width === 600) assert.equal(toast.height, 44, 'one line where there is room');
        await page.close();
      });
    }
  }
});
