// The dialog pages against the fake native side: the account menu, the error dialog and the
// accessibility guide.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const WEB = 'https://www.web.test';
const ACCOUNT = { web: WEB, name: 'Kim Minji', email: 'minji@example.com', theme: 'dark', isNew: false };

const callsOf = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((call) => call.cmd === c), cmd);
const emitted = async (page, event) => (await callsOf(page, 'plugin:event|emit')).filter((c) => c.args.event === event);

/** Opens a route once the page listens for `events`, so deliveries are not lost. */
async function openListening(path, events, settings = {}) {
  const opened = await pages.open(path, { locale: 'en-US', ...settings });
  await opened.page.waitForFunction(
    (names) => names.every((n) => window.__fake.calls.some((c) => c.cmd === 'plugin:event|listen' && c.args.event === n)),
    events,
  );
  const deliver = (event, payload) => opened.page.evaluate(([e, p]) => window.__fake.deliver(e, p), [event, payload]);
  return { ...opened, deliver };
}

describe('the account menu', () => {
  const openAccount = (settings) => openListening('/account', ['onAccountData', 'onThemeChanged'], settings);
  const marked = (page) => page.locator('button[data-theme][aria-pressed="true"]').evaluateAll((b) => b.map((x) => x.dataset.theme));

  it('shows the account data, the Notice dot only for new notices, and the theme of the data', async () => {
    const { page, deliver, errors } = await openAccount();
    await deliver('onAccountData', ACCOUNT);
    await page.locator('h1', { hasText: 'Kim Minji' }).waitFor();
    assert.equal(await page.locator('p', { hasText: 'minji@example.com' }).count(), 1);
    assert.equal(await page.locator('[data-new-dot]').count(), 0);
    assert.deepEqual(await marked(page), ['dark']);
    await deliver('onAccountData', { ...ACCOUNT, isNew: true, theme: 'light' });
    await page.locator('[data-entry="notice"] [data-new-dot]').waitFor();
    assert.deepEqual(await marked(page), ['light']);
    const labels = await page.locator('button[data-entry]').allTextContents();
    assert.deepEqual(labels, ['Account Management', 'Translation Management', 'Notice', 'Help Center', 'Log out']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('moves the mark only when the service page announces a theme, and hands that on', async () => {
    const { page, deliver } = await openAccount();
    await deliver('onAccountData', ACCOUNT);
    await page.locator('button[data-theme="dark"][aria-pressed="true"]').waitFor();
    await page.locator('button[data-theme="light"]').click();
    await waitForCalls(page, 'plugin:event|emit', 1);
    const [select] = await emitted(page, 'onThemeSelect');
    assert.deepEqual(select.args.payload, { theme: 'light' });
    assert.deepEqual(await marked(page), ['dark'], 'a click alone does not move the mark');
    assert.equal((await callsOf(page, 'plugin:window|hide')).length, 0, 'a theme click keeps the menu open');

    await deliver('onThemeChanged', { theme: 'system' });
    const [update] = (await waitForCalls(page, 'update_theme', 2)).slice(-1);
    assert.deepEqual(update.args, { theme: 'system' });
    assert.deepEqual(await marked(page), ['system']);

    // Any page may announce a theme: only the three names reach the native side.
    const before = (await callsOf(page, 'update_theme')).length;
    await deliver('onThemeChanged', { theme: "dark'); alert(1); ('" });
    await page.waitForFunction(() => !document.querySelector('button[data-theme][aria-pressed="true"]'));
    assert.equal((await callsOf(page, 'update_theme')).length, before);
    await page.close();
  });

  // [entry, the command that goes out with its arguments]
  const entries = [
    ['account', 'browser_open', { url: `${WEB}/management/account` }],
    ['translation', 'browser_open', { url: `${WEB}/management/translation` }],
    ['notice', 'browser_open', { url: `${WEB}/notice` }],
    ['support', 'plugin:event|emit', { event: 'onAccountMenuSelect', payload: { type: 'support' } }],
    ['logout', 'plugin:event|emit', { event: 'onAccountMenuSelect', payload: { type: 'logout' } }],
  ];
  for (const [entry, cmd, args] of entries) {
    it(`the ${entry} entry sends ${cmd} and then hides the menu`, async () => {
      const { page, deliver, calls } = await openAccount();
      await deliver('onAccountData', ACCOUNT);
      await page.locator('h1', { hasText: 'Kim Minji' }).waitFor();
      const start = (await calls()).length;
      await page.locator(`button[data-entry="${entry}"]`).click();
      await waitForCalls(page, 'plugin:window|hide', 1);
      const sent = (await calls()).slice(start);
      assert.deepEqual(sent, [{ cmd, args }, { cmd: 'plugin:window|hide', args: { label: 'account' } }]);
      await page.close();
    });
  }

  it('stays open when the browser cannot be asked', async () => {
    const { page, deliver } = await openAccount({ answers: { browser_open: { error: 'no browser' } } });
    await deliver('onAccountData', ACCOUNT);
    await page.locator('h1', { hasText: 'Kim Minji' }).waitFor();
    await page.locator('button[data-entry="notice"]').click();
    await waitForCalls(page, 'browser_open', 1);
    await page.waitForTimeout(200);
    assert.equal((await callsOf(page, 'plugin:window|hide')).length, 0);
    await page.close();
  });

  it('wraps a very long address within the window', async () => {
    const { page, deliver } = await openAccount();
    const email = `${'very.long.address.'.repeat(8)}@example.com`;
    await deliver('onAccountData', { ...ACCOUNT, email });
    await page.locator('p', { hasText: 'example.com' }).waitFor();
    const widths = await page.evaluate(() => ({ scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth }));
    assert.ok(widths.scroll <= 280 && widths.scroll <= widths.client, JSON.stringify(widths));
    const lines = await page.locator('p', { hasText: 'example.com' }).evaluate((p) => Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)));
    assert.ok(lines > 1, `wrapped over ${lines} lines`);
    await page.close();
  });
});

// The program shows a dialog once the delivery of its data has settled: by then the page shows it.
describe('the dialogs the program fills', () => {
  const cases = [
    ['/account', 'onAccountData', ACCOUNT, () => document.querySelector('h1').textContent === 'Kim Minji'],
    ['/error', 'onErrorData', { title: 'Saving failed', body: 'Try again.', button_label: 'OK' }, () => document.querySelector('main h1').textContent === 'Saving failed'],
    [
      '/website-language',
      'onWebsiteLanguageData',
      { items: JSON.stringify([{ label: 'English', id: 'en' }, { label: 'Korean', id: 'ko' }]), selected: 'ko' },
      () => document.querySelectorAll('li').length === 2,
    ],
  ];
  for (const [path, event, payload, drawn] of cases) {
    it(`${path}: the delivery of ${event} settles with the data in the page, laid out`, async () => {
      const { page } = await openListening(path, [event]);
      const seen = await page.evaluate(
        ([e, p, check]) => window.__fake.deliver(e, p).then(() => new Function(`return (${check})()`)()),
        [event, payload, drawn.toString()],
      );
      assert.equal(seen, true);
      await page.close();
    });
  }
});

describe('the error dialog', () => {
  const openError = (settings) => openListening('/error', ['onErrorData'], settings);
  // Looked up inside the dialog only: the network notice above it has a paragraph of its own.
  const shown = (page) =>
    page.evaluate(() => {
      const main = document.querySelector('main[data-route="error"]');
      return {
        layout: main.dataset.layout,
        title: main.querySelector('h1').textContent,
        body: main.querySelector('p')?.textContent ?? null,
        icon: !!main.querySelector(':scope > svg'),
        button: main.querySelector('button').textContent,
        variant: main.querySelector('button').dataset.variant,
      };
    });

  for (const online of [true, false]) {
    it(`shows the message with a filled button, or without a body the icon and an outlined button (${online ? 'online' : 'offline'})`, async () => {
      const { page, deliver, errors } = await openError({ online });
      if (!online) await page.locator('[role="status"]').waitFor();
      assert.deepEqual(await shown(page), { layout: 'short', title: '', body: null, icon: true, button: '', variant: 'outlined' });
      const cases = [
        [{ title: 'Saving failed', body: 'Try again later.', button_label: 'OK' }, { layout: 'message', title: 'Saving failed', body: 'Try again later.', icon: false, button: 'OK', variant: 'filled' }],
        [{ title: 'Saving failed', body: '', button_label: 'OK' }, { layout: 'short', title: 'Saving failed', body: null, icon: true, button: 'OK', variant: 'outlined' }],
        [{ title: 'No body at all' }, { layout: 'short', title: 'No body at all', body: null, icon: true, button: '', variant: 'outlined' }],
        [{ title: 'Markup', body: '<br/><b>x</b>', button_label: 'Close' }, { layout: 'message', title: 'Markup', body: '<br/><b>x</b>', icon: false, button: 'Close', variant: 'filled' }],
      ];
      for (const [payload, expected] of cases) {
        await deliver('onErrorData', payload);
        await page.waitForFunction((t) => document.querySelector('main h1').textContent === t, payload.title);
        assert.deepEqual(await shown(page), expected, JSON.stringify(payload));
      }
      assert.equal(await page.locator('main b, main br').count(), 0, 'markup stays text');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  // Where the dialog's parts are: the button whole inside the window, nothing wider than it, and
  // a text that does not fit reachable by scrolling its own block.
  const fit = (page) =>
    page.evaluate(() => {
      const main = document.querySelector('main[data-route="error"]');
      const button = main.querySelector('button').getBoundingClientRect();
      const text = main.querySelector('h1').parentElement === main ? main.querySelector('h1') : main.querySelector('h1').parentElement;
      const box = text.getBoundingClientRect();
      const scrolls = ['auto', 'scroll'].includes(getComputedStyle(text).overflowY);
      // The icon, the heading and the body each in a band of their own, whatever their lengths.
      const heading = main.querySelector('h1').getBoundingClientRect();
      const icon = main.querySelector('svg')?.getBoundingClientRect();
      const body = main.querySelector('p')?.getBoundingClientRect();
      const partsApart = (!icon || icon.bottom <= heading.top) && (!body || heading.bottom <= body.top);
      const wide = [...main.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible');
      return {
        buttonInside: button.top >= 0 && button.bottom <= window.innerHeight && button.left >= 0 && button.right <= window.innerWidth,
        textAboveButton: box.bottom <= button.top,
        textReachable: text.scrollHeight <= text.clientHeight + 1 || scrolls,
        textInsideSides: box.left >= 0 && box.right <= window.innerWidth,
        partsApart,
        overflowing: wide.length + (document.documentElement.scrollWidth > window.innerWidth ? 1 : 0),
      };
    });
  const sentence = 'The translation could not be saved because the connection to the server was lost. ';
  const bodies = [
    ['a short body', 'Try again later.'],
    ['a body of three lines', sentence.repeat(3)],
    ['a body of five lines', sentence.repeat(5)],
    ['a body of twenty lines', sentence.repeat(20)],
    ['a word of 200 characters', 'x'.repeat(200)],
    ['a long address', `See https://www.web.test/support/articles/${'0123456789abcdef'.repeat(8)}?from=error-dialog&lang=en`],
  ];
  for (const [name, body] of bodies) {
    it(`keeps its button in view and the text inside the window with ${name}`, async () => {
      const { page, deliver } = await openError();
      await deliver('onErrorData', { title: 'Saving failed', body, button_label: 'OK' });
      await page.locator('main p').waitFor();
      assert.deepEqual(await fit(page), { buttonInside: true, textAboveButton: true, textReachable: true, textInsideSides: true, partsApart: true, overflowing: 0 });
      // The same text as a heading alone (no body).
      await deliver('onErrorData', { title: body, body: '', button_label: 'OK' });
      await page.waitForFunction(() => !document.querySelector('main p'));
      assert.deepEqual(await fit(page), { buttonInside: true, textAboveButton: true, textReachable: true, textInsideSides: true, partsApart: true, overflowing: 0 });
      await page.close();
    });
  }

  it('takes Enter as its button, wherever the focus is in the page, and only Enter on its own', async () => {
    const { page, deliver, calls } = await openError();
    await deliver('onErrorData', { title: 'Saving failed', body: 'Try again later.', button_label: 'OK' });
    const hides = async () => (await calls()).filter((c) => c.cmd === 'plugin:window|hide').length;
    for (const chord of ['Shift+Enter', 'Control+Enter', 'Alt+Enter', 'Space', 'a']) await page.keyboard.press(chord);
    assert.equal(await hides(), 0, 'no other key hides it');
    await page.keyboard.press('Enter'); // the focus on the page itself
    await waitForCalls(page, 'plugin:window|hide', 1);
    await page.locator('main button').focus();
    await page.keyboard.press('Enter'); // on the button: pressed once, not twice
    await waitForCalls(page, 'plugin:window|hide', 2);
    // Barrier: a call the page answers after the keys.
    await page.evaluate(() => window.__DIDI__.core.invoke('plugin:os|locale'));
    assert.equal(await hides(), 2);
    assert.deepEqual((await calls()).filter((c) => c.cmd === 'plugin:window|hide').map((c) => c.args), [{ label: 'error' }, { label: 'error' }]);
    await page.close();
  });

  it('hides its window on the button and sends nothing else', async () => {
    const { page, deliver, calls } = await openError();
    await deliver('onErrorData', { title: 'A', body: 'first', button_label: 'OK' });
    await deliver('onErrorData', { title: 'B', body: 'second', button_label: 'Got it' });
    await page.locator('main p', { hasText: 'second' }).waitFor();
    const start = (await calls()).length;
    await page.getByRole('button', { name: 'Got it' }).click();
    await waitForCalls(page, 'plugin:window|hide', 1);
    assert.deepEqual((await calls()).slice(start), [{ cmd: 'plugin:window|hide', args: { label: 'error' } }]);
    await page.close();
  });
});

describe('the accessibility guide', () => {
  it('links only the marked words to the system settings, and hides itself on OK', async () => {
    const { page, calls, errors } = await pages.open('/shortcut-auth', { locale: 'en-US' });
    // The page draws first in the default language and then in the system's, once it has asked.
    await page.waitForFunction(() => document.documentElement.lang === 'en');
    const link = page.locator('a[data-settings-link]');
    await link.waitFor();
    assert.equal(await link.textContent(), 'system settings,');
    assert.equal(await page.locator('p br').count(), 1, 'the line break of the text');
    const url = page.url();
    await link.click();
    await waitForCalls(page, 'security_accessibility_open', 1);
    assert.equal(page.url(), url, 'the link does not navigate');
    const start = (await calls()).length;
    await page.getByRole('button', { name: 'OK' }).click();
    await waitForCalls(page, 'plugin:window|hide', 1);
    assert.deepEqual((await calls()).slice(start), [{ cmd: 'plugin:window|hide', args: { label: 'global-shortcut-auth' } }]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
