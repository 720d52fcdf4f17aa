// The settings page and the exit window: what each choice logs and stores, in which order, and
// what the pages show again when their window gets the focus.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const STORE_CALLS = /^(send_log_click|plugin:store\|(set|save)|background|terminate)$/;

/** The log, store and answer calls in order, as short texts ("log mau.x", "set quitType=answer", "save"). */
async function story(page) {
  const calls = await page.evaluate(() => window.__fake.calls);
  return calls
    .filter((c) => STORE_CALLS.test(c.cmd))
    .map((c) => {
      if (c.cmd === 'send_log_click') return `log ${c.args.area}`;
      if (c.cmd === 'plugin:store|set') return `set ${c.args.key}=${c.args.value}`;
      if (c.cmd === 'plugin:store|save') return 'save';
      return c.cmd;
    });
}

const focusWindow = (page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
const checkedValue = (page, name) =>
  page.evaluate((n) => document.querySelector(`input[name="${n}"]:checked`)?.value ?? null, name);

async function openSetting(settings = {}) {
  const opened = await pages.open('/setting', { locale: 'en-US', ...settings });
  await opened.page.locator('[data-route="setting"]').waitFor();
  await waitForCalls(opened.page, 'plugin:store|get', 2);
  return opened;
}

async function openSections(page) {
  for (const section of ['shortcut', 'exit']) await page.locator(`[data-section="${section}"] [role="button"]`).click();
}

describe('settings page', () => {
  it('with no store file shows "enabled" and "answer" and writes nothing', async () => {
    const { page, errors } = await openSetting();
    await openSections(page);
    assert.equal(await checkedValue(page, 'globalShortCut'), 'enabled');
    assert.equal(await checkedValue(page, 'exitType'), 'answer');
    assert.deepEqual(await story(page), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  const choices = [
    ['globalShortCut', 'disabled', 'mau.setshortcutoff'],
    ['globalShortCut', 'enabled', 'mau.setshortcuton'],
    ['exitType', 'background', 'mau.setfinback'],
    ['exitType', 'terminate', 'mau.setfinfinish'],
    ['exitType', 'answer', 'mau.setaskback'],
  ];
  for (const [group, value, area] of choices) {
    it(`choosing "${value}" logs ${area}, then stores it`, async () => {
      const key = group === 'exitType' ? 'quitType' : 'globalShortCut';
      // Start from the other value, so that every choice is a change.
      const other = { globalShortCut: value === 'enabled' ? 'disabled' : 'enabled', quitType: value === 'answer' ? 'terminate' : 'answer' };
      const { page, errors } = await openSetting({ store: other });
      await openSections(page);
      await page.locator(`input[name="${group}"][value="${value}"]`).locator('..').click();
      await waitForCalls(page, 'plugin:store|save', 1);
      assert.deepEqual(await story(page), [`log ${area}`, `set ${key}=${value}`, 'save']);
      assert.equal(await checkedValue(page, group), value);
      assert.equal(await page.evaluate((k) => window.__fake.store[k], key), value);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('a click log that fails leaves the store as it was', async () => {
    const { page } = await openSetting({ answers: { send_log_click: { error: 'no' } } });
    await openSections(page);
    await page.locator('input[value="terminate"]').locator('..').click();
    await waitForCalls(page, 'send_log_click', 1);
    await page.waitForTimeout(200);
    assert.equal(await checkedValue(page, 'exitType'), 'terminate', 'the choice still shows');
    assert.equal(await page.evaluate(() => window.__fake.store.quitType), undefined);
    await page.close();
  });

  it('a value no page writes checks nothing; what another page stored shows on the next focus', async () => {
    const { page } = await openSetting({ store: { quitType: 'bogus', globalShortCut: 'disabled' } });
    await openSections(page);
    await page.waitForFunction(() => document.querySelector('input[value="disabled"]').checked);
    assert.equal(await checkedValue(page, 'exitType'), null);
    // The exit window stores "terminate"; an empty text and a missing key change nothing.
    await page.evaluate(() => {
      window.__fake.store.quitType = 'terminate';
      window.__fake.store.globalShortCut = '';
    });
    await focusWindow(page);
    await page.waitForFunction(() => document.querySelector('input[value="terminate"]').checked);
    assert.equal(await checkedValue(page, 'globalShortCut'), 'disabled');
    await page.evaluate(() => delete window.__fake.store.quitType);
    await focusWindow(page);
    await waitForCalls(page, 'plugin:store|get', 6);
    assert.equal(await checkedValue(page, 'exitType'), 'terminate');
    await page.close();
  });

  for (const [family, keyCap, hint] of [
    ['linux', 'Ctrl + C + C', false],
    ['windows', 'Ctrl + C + C', false],
    ['macos', '⌘ + C + C', true],
  ]) {
    it(`on ${family} the key cap reads "${keyCap}" and the hint is ${hint ? 'shown' : 'not displayed'}`, async () => {
      const { page } = await openSetting({ osFamily: family });
      await openSections(page);
      assert.equal(await page.locator('code').textContent(), keyCap);
      const display = await page.locator('[data-hint]').evaluate((p) => getComputedStyle(p).display);
      assert.equal(display !== 'none', hint);
      if (hint) {
        await page.locator('[data-hint] a').click();
        await waitForCalls(page, 'security_accessibility_open', 1);
      }
      await page.close();
    });
  }
});

async function openExit(settings = {}) {
  const opened = await pages.open('/exit', { locale: 'en-US', ...settings });
  await opened.page.locator('[data-route="exit"]').waitFor();
  await waitForCalls(opened.page, 'plugin:store|get', 1);
  return opened;
}

const box = (page) => page.locator('#noDisplay');
const button = (page, name) => page.getByRole('button', { name, exact: true });

describe('exit window', () => {
  const answers = [
    ['Exit', 'terminate', 'mau.finishclose'],
    ['Run in the Background', 'background', 'mau.finishback'],
  ];
  for (const [name, value, area] of answers) {
    it(`with the box ticked, "${name}" stores "${value}" before the log and the command`, async () => {
      const { page, errors } = await openExit();
      await box(page).check({ force: true });
      await button(page, name).click();
      await waitForCalls(page, value, 1);
      assert.deepEqual(await story(page), ['log mau.finishaskback', `set quitType=${value}`, 'save', `log ${area}`, value]);
      assert.deepEqual(errors, []);
      await page.close();
    });

    it(`without the box, "${name}" stores nothing`, async () => {
      const { page } = await openExit({ store: { quitType: 'answer' } });
      await button(page, name).click();
      await waitForCalls(page, value, 1);
      assert.deepEqual(await story(page), [`log ${area}`, value]);
      await page.close();
    });

    it(`a store that cannot save still lets "${name}" through`, async () => {
      const { page } = await openExit({ answers: { 'plugin:store|save': { error: 'disk full' } } });
      await box(page).check({ force: true });
      await button(page, name).click();
      await waitForCalls(page, value, 1);
      assert.deepEqual((await story(page)).slice(-2), [`log ${area}`, value]);
      await page.close();
    });
  }

  it('ticking and unticking stores "answer"', async () => {
    const { page } = await openExit({ store: { quitType: 'terminate' } });
    await box(page).check({ force: true });
    await box(page).uncheck({ force: true });
    await waitForCalls(page, 'plugin:store|save', 1);
    assert.deepEqual(await story(page), ['log mau.finishaskback', 'set quitType=answer', 'save']);
    await page.close();
  });

  it('every focus unticks the box, and "background" stored hides it', async () => {
    const { page } = await openExit();
    await box(page).check({ force: true });
    await focusWindow(page);
    await page.waitForFunction(() => !document.querySelector('#noDisplay').checked);
    await page.evaluate(() => {
      window.__fake.store.quitType = 'background';
    });
    await focusWindow(page);
    await box(page).waitFor({ state: 'detached' });
    await page.close();

    const opened = await openExit({ store: { quitType: 'background' } });
    await box(opened.page).waitFor({ state: 'detached' });
    assert.ok(await button(opened.page, 'Exit').isVisible());
    await opened.page.close();
  });
});
