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
const setVisible = (page, value) => page.evaluate((v) => window.__fake.setVisible(v), value);
// Lets the page finish what the answers so far have started: their state updates and renders.
const settle = async (page) => {
  for (let i = 0; i < 2; i += 1) await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
};
const notice = (page) => page.locator('[role="status"]');
const crashReports = (page) => waitForCalls(page, 'plugin:http|fetch', 1);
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

  // [group, chosen, what fails, locale, the notice, the item shown once the store has answered]
  const refusals = [
    ['exitType', 'terminate', { 'plugin:store|set': { error: 'the settings would be larger than 65536 bytes with it' } }, 'en-US', 'Your choice could not be saved.', 'answer'],
    ['globalShortCut', 'disabled', { 'plugin:store|set': { error: 'too large' } }, 'vi-VN', 'Không thể lưu lựa chọn của bạn.', 'enabled'],
    // The store took the value and only the file was not written (a read-only or full disk): the
    // choice is not made either, or the program would act on it until a restart undid it.
    ['exitType', 'background', { 'plugin:store|save': { error: 'disk full' } }, 'ja-JP', '選択した設定を保存できませんでした。', 'answer'],
    ['globalShortCut', 'disabled', { 'plugin:store|save': { error: 'read-only file system' } }, 'en-US', 'Your choice could not be saved.', 'enabled'],
  ];
  for (const [group, value, answers, locale, text, shown] of refusals) {
    const fails = Object.keys(answers)[0];
    it(`when ${fails} fails for "${value}", shows "${shown}", says so in ${locale} and reports the failure`, async () => {
      const { page } = await openSetting({ locale, answers, store: { quitType: 'answer', globalShortCut: 'enabled' } });
      await openSections(page);
      await page.locator(`input[name="${group}"][value="${value}"]`).locator('..').click();
      await notice(page).waitFor();
      // As read, without the marks between Japanese phrases, which draw nothing.
      assert.equal((await notice(page).locator('p').textContent()).replaceAll('\u200b', ''), text);
      await crashReports(page);
      await settle(page);
      assert.equal(await checkedValue(page, group), shown);
      const key = group === 'exitType' ? 'quitType' : 'globalShortCut';
      assert.equal(await page.evaluate((k) => window.__fake.store[k], key), shown, 'what the native side reads');
      await page.close();
    });
  }

  it('a refused first choice leaves the program on its default, not on the choice', async () => {
    const { page } = await openSetting({ answers: { 'plugin:store|save': { error: 'read-only file system' } } });
    await openSections(page);
    await page.locator('input[value="terminate"]').locator('..').click();
    await notice(page).waitFor();
    await crashReports(page);
    await settle(page);
    assert.equal(await checkedValue(page, 'exitType'), 'answer');
    assert.equal(await page.evaluate(() => window.__fake.store.quitType), 'answer');
    await page.close();
  });

  // The click that focuses the window may also make a choice: the re-read of that focus must not
  // put back the value from before it, whichever of the two the native side answers first.
  for (const [name, held, steps] of [
    ['a re-read that began before the choice', 'plugin:store|get', ['focus', 'choose']],
    ['a re-read made while the choice is on its way to the store', 'send_log_click', ['choose', 'focus']],
  ]) {
    it(`${name} does not undo it`, async () => {
      const { page } = await openSetting({ store: { quitType: 'answer', globalShortCut: 'enabled' } });
      await openSections(page);
      const gets = await page.evaluate(() => window.__fake.count('plugin:store|get'));
      await page.evaluate((c) => window.__fake.setAnswer(c, { hold: true }), held);
      for (const step of steps) {
        if (step === 'focus') {
          await focusWindow(page);
          await waitForCalls(page, 'plugin:store|get', gets + 1);
        } else {
          await page.locator('input[value="terminate"]').locator('..').click();
          await waitForCalls(page, 'send_log_click', 1);
        }
      }
      await page.evaluate((c) => window.__fake.release(c), held);
      await waitForCalls(page, 'plugin:store|save', 1);
      await waitForCalls(page, 'plugin:store|get', gets + 2);
      await settle(page);
      assert.equal(await checkedValue(page, 'exitType'), 'terminate');
      assert.equal(await page.evaluate(() => window.__fake.store.quitType), 'terminate');
      await page.close();
    });
  }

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

async function openExit(settings = {}, options = {}) {
  const opened = await pages.open('/exit', { locale: 'en-US', ...settings }, options);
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

  it('a focus keeps the ticked box: the answer after it is stored', async () => {
    const { page } = await openExit();
    await box(page).check({ force: true });
    await focusWindow(page);
    await settle(page);
    assert.ok(await box(page).isChecked());
    await button(page, 'Run in the Background').click();
    await waitForCalls(page, 'background', 1);
    assert.deepEqual(await story(page), ['log mau.finishaskback', 'set quitType=background', 'save', 'log mau.finishback', 'background']);
    await page.close();
  });

  it('each showing of the window unticks the box, and "background" stored hides it', async () => {
    const { page } = await openExit();
    await box(page).check({ force: true });
    await setVisible(page, false);
    await setVisible(page, true);
    await page.waitForFunction(() => !document.querySelector('#noDisplay').checked);
    // The engine may tell of the showing late, after the user has ticked the box: it stays.
    await setVisible(page, false);
    await box(page).check({ force: true });
    await setVisible(page, true);
    await settle(page);
    assert.ok(await box(page).isChecked());
    // Hidden and shown again before the page has drawn in between: still a new showing.
    await page.evaluate(() => {
      window.__fake.setVisible(false);
      window.__fake.setVisible(true);
    });
    await page.waitForFunction(() => !document.querySelector('#noDisplay').checked);
    // As the engine tells of a quick hide and show: the focus goes while the page reads "hidden",
    // and the reports come once the window is back, all reading "visible".
    await box(page).check({ force: true });
    await page.evaluate(() => window.__fake.hideAndShowQuickly());
    await page.waitForFunction(() => !document.querySelector('#noDisplay').checked);
    // A late second report of a showing, while the focus went to another window: the box stays.
    await box(page).check({ force: true });
    await page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      window.__fake.setVisible(true, { reports: 2 });
    });
    await settle(page);
    assert.ok(await box(page).isChecked());
    // Hidden and shown again with no report from the engine at all: the program's word that it asks
    // a new question unticks the box.
    await page.evaluate(() => window.__fake.deliver('onQuitAsk', null));
    await page.waitForFunction(() => !document.querySelector('#noDisplay').checked);
    await page.evaluate(() => {
      window.__fake.store.quitType = 'background';
    });
    await setVisible(page, false);
    await setVisible(page, true);
    await box(page).waitFor({ state: 'detached' });
    await page.close();

    const opened = await openExit({ store: { quitType: 'background' } });
    await box(opened.page).waitFor({ state: 'detached' });
    assert.ok(await button(opened.page, 'Exit').isVisible());
    await opened.page.close();
  });

  // The settings window changes the stored quit type while this window is hidden: the box follows
  // what is stored at each showing, whatever was stored at the one before.
  for (const [name, show] of [
    ['reported as shown', (page) => setVisible(page, true)],
    ['whose showing the engine reports only through the focus', (page) => page.evaluate(() => {
      window.__fake.setVisibilityState(true);
      window.dispatchEvent(new Event('focus'));
    })],
  ]) {
    it(`"background", then "answer" stored while hidden: the box is back at the next showing ${name}`, async () => {
      const { page } = await openExit({ store: { quitType: 'background' } });
      await box(page).waitFor({ state: 'detached' });
      await setVisible(page, false);
      await waitForCalls(page, 'plugin:store|get', 2);
      await page.evaluate(() => {
        window.__fake.store.quitType = 'answer';
      });
      await show(page);
      await box(page).waitFor();
      assert.equal(await box(page).isChecked(), false);
      // And back to "background" in the settings: gone again at the showing after.
      await setVisible(page, false);
      await page.evaluate(() => {
        window.__fake.store.quitType = 'background';
      });
      await setVisible(page, true);
      await box(page).waitFor({ state: 'detached' });
      await page.close();
    });
  }

  it('a remembered answer whose save fails is not made: the store holds the answer before it', async () => {
    const { page } = await openExit({ store: { quitType: 'terminate' }, answers: { 'plugin:store|save': { error: 'read-only file system' } } });
    await box(page).check({ force: true });
    await button(page, 'Run in the Background').click();
    await waitForCalls(page, 'background', 1);
    assert.deepEqual(await story(page), ['log mau.finishaskback', 'set quitType=background', 'save', 'set quitType=terminate', 'log mau.finishback', 'background']);
    assert.equal(await page.evaluate(() => window.__fake.store.quitType), 'terminate');
    await crashReports(page);
    await setVisible(page, false);
    await setVisible(page, true);
    await notice(page).waitFor();
    assert.ok(await box(page).isVisible(), 'the box, as nothing says "background"');
    await page.close();
  });

  it('a remembered answer the store refuses: the command still goes out, and the next showing says it was not kept', async () => {
    const refused = { 'plugin:store|set': { error: 'the settings would be larger than 65536 bytes with it' } };
    const { page } = await openExit({ locale: 'id-ID', answers: refused }, { clock: true });
    await box(page).check({ force: true });
    await page.getByRole('button', { name: 'Jalankan di latar belakang' }).click();
    await waitForCalls(page, 'background', 1);
    assert.deepEqual(await story(page), ['log mau.finishaskback', 'set quitType=background', 'log mau.finishback', 'background']);
    await crashReports(page);
    // The command hides the window: the notice waits, however long, for it to be shown again.
    await setVisible(page, false);
    await page.clock.runFor(10000);
    await setVisible(page, true);
    assert.equal(await notice(page).locator('p').textContent(), 'Pilihan Anda tidak dapat disimpan.');
    await page.clock.runFor(3000);
    await notice(page).waitFor({ state: 'detached' });
    await page.close();
  });
});
