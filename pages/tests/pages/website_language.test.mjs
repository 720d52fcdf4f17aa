// The website-language picker against the fake native side: the list and the current choice from
// the bridge's payload, what a payload that is not a list leaves, and the choice sent back.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const ITEMS = [
  { label: 'English', id: 'en' },
  { label: '한국어', id: 'ko' },
  { label: '日本語 <b>', id: 'ja' },
];
const SELECT = 'website_translation_language_select';

async function openPicker(settings = {}) {
  const opened = await pages.open('/website-language', { locale: 'en-US', ...settings });
  await opened.page.waitForFunction(() =>
    window.__fake.calls.some((c) => c.cmd === 'plugin:event|listen' && c.args.event === 'onWebsiteLanguageData'),
  );
  const deliver = (payload) => opened.page.evaluate((p) => window.__fake.deliver('onWebsiteLanguageData', p), payload);
  return { ...opened, deliver };
}

/** Each row as [label, active, check mark shown, label's weight, label's colour]. */
const rows = (page) =>
  page.locator('li').evaluateAll((lis) =>
    lis.map((li) => {
      const label = li.querySelector('span');
      const style = getComputedStyle(label);
      return [label.textContent, li.dataset.active === 'true', !!li.querySelector('[data-check]'), style.fontWeight, style.color];
    }),
  );

const ACCENT = 'rgb(17, 141, 255)';

describe('the website-language picker', () => {
  it('shows the rows in order and marks exactly the item whose id is the choice', async () => {
    const { page, deliver, errors } = await openPicker();
    await deliver({ items: JSON.stringify(ITEMS), selected: 'ko' });
    await page.locator('li').nth(2).waitFor();
    const shown = await rows(page);
    assert.deepEqual(shown.map((r) => r.slice(0, 3)), [
      ['English', false, false],
      ['한국어', true, true],
      ['日本語 <b>', false, false],
    ]);
    assert.equal(shown[1][3], '700');
    assert.equal(shown[1][4], ACCENT);
    assert.notEqual(shown[0][4], ACCENT);
    const box = await page.locator('li').nth(1).boundingBox();
    assert.equal(box.height, 36);
    assert.equal(box.width, 240 - 16);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('marks nothing when no id is the choice, and only exact matches', async () => {
    const { page, deliver } = await openPicker();
    for (const selected of ['fr', 'KO', ' ko', '']) {
      await deliver({ items: JSON.stringify(ITEMS), selected });
      await page.locator('li').nth(2).waitFor();
      assert.equal(await page.locator('li[data-active]').count(), 0, selected);
      assert.equal(await page.locator('[data-check]').count(), 0, selected);
    }
    await page.close();
  });

  it('an empty list shows no rows on the page background', async () => {
    const { page, deliver } = await openPicker();
    await deliver({ items: JSON.stringify(ITEMS), selected: 'en' });
    await page.locator('li').nth(2).waitFor();
    await deliver({ items: '[]', selected: 'en' });
    await page.waitForFunction(() => document.querySelectorAll('li').length === 0);
    const [list, page_] = await page.evaluate(() =>
      [document.querySelector('ul'), document.querySelector('main')].map((e) => getComputedStyle(e).backgroundColor),
    );
    assert.equal(list, page_);
    await page.close();
  });

  it('keeps the list it showed when the items are not a JSON array', async () => {
    const { page, deliver } = await openPicker();
    await deliver({ items: JSON.stringify(ITEMS), selected: 'ja' });
    await page.locator('li').nth(2).waitFor();
    for (const items of ['{}', 'not json', '"[]"', '', null, 42]) {
      await deliver({ items, selected: 'en' });
      // Deliveries run in order; a moment later the bad one has been taken and ignored.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
      const shown = await rows(page);
      assert.deepEqual(shown.map((r) => r[0]), ['English', '한국어', '日本語 <b>'], String(items));
      assert.deepEqual(shown.map((r) => r[1]), [false, false, true], String(items));
    }
    await page.close();
  });

  it('takes entries as they come: without a label a row is empty', async () => {
    const { page, deliver } = await openPicker();
    await deliver({ items: JSON.stringify([{ id: 'a' }, { label: 'B', id: 'b' }]), selected: 'a' });
    await page.locator('li').nth(1).waitFor();
    assert.deepEqual((await rows(page)).map((r) => r.slice(0, 3)), [['', true, true], ['B', false, false]]);
    await page.close();
  });

  it('a click on any row sends its id, the active one too, and marks nothing itself', async () => {
    const { page, deliver } = await openPicker();
    await deliver({ items: JSON.stringify(ITEMS), selected: 'ko' });
    await page.locator('li').nth(2).waitFor();
    await page.locator('li', { hasText: '日本語' }).click();
    await page.locator('li', { hasText: '한국어' }).click({ position: { x: 200, y: 18 } });
    const calls = await waitForCalls(page, SELECT, 2);
    assert.deepEqual(calls.map((c) => c.args), [{ selected: 'ja' }, { selected: 'ko' }]);
    assert.equal(await page.locator('li[data-active]').textContent(), '한국어');
    // The bridge closes the window; the page never hides it.
    assert.equal((await page.evaluate(() => window.__fake.calls)).filter((c) => c.cmd === 'plugin:window|hide').length, 0);
    await page.close();
  });

  it('a refused choice changes nothing on the page', async () => {
    const { page, deliver, errors } = await openPicker({ answers: { [SELECT]: { error: 'refused' } } });
    await deliver({ items: JSON.stringify(ITEMS), selected: 'en' });
    await page.locator('li').nth(2).waitFor();
    await page.locator('li', { hasText: '한국어' }).click();
    await waitForCalls(page, SELECT, 1);
    assert.deepEqual((await rows(page)).map((r) => r[1]), [true, false, false]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
