// The update pages against the fake native side: the welcome page's gate, the info page and the
// release history.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const HANDLE = { rid: 41, version: '1.5.0', currentVersion: '1.4.0', date: null, body: null };
const TYPE_URL = 'https://update.test/update/type';
const HISTORY_URL = 'https://update.test/releases/history/v2';
const count = (page, cmd) => page.evaluate((c) => window.__fake.count(c), cmd);
const footerButtons = (page) => page.locator('footer[data-footer] button').allTextContents();

async function openWelcome(settings, isLogin) {
  const opened = await pages.open('/welcome', { locale: 'en-US', ...settings });
  await waitForCalls(opened.page, 'main_create', 1);
  await opened.page.evaluate((login) => window.__fake.deliver('onLoggedIn', { isLogin: login }), isLogin);
  return opened;
}

describe('the welcome gate', () => {
  const update = (type) => ({
    answers: { 'plugin:updater|check': { value: HANDLE }, check_valid_installed: { value: true } },
    bodies: { [TYPE_URL]: type },
  });
  const checkFails = { answers: { 'plugin:updater|check': { error: 'no network' } } };
  const notInstallable = (settings) => ({ ...settings, answers: { ...settings.answers, check_valid_installed: { value: false } } });
  // [name, settings, logged in, footer, buttons, show_main sent without a click]
  const cases = [
    ['no update, logged in', {}, true, 'login', ['Log In'], 1],
    ['no update, logged out', {}, false, 'login', ['Log In'], 0],
    ['a manual update', update('{"update_type":"manual"}'), true, 'manual', ['Later', 'Update'], 0],
    ['a forced update', update('{"update_type":"forced"}'), true, 'forced', ['Exit', 'Update'], 0],
    ['an unknown update type', update('{"update_type":"someday"}'), false, 'manual', ['Later', 'Update'], 0],
    ['an update type that is not JSON', update('<html>502 Bad Gateway</html>'), false, 'manual', ['Later', 'Update'], 0],
    ['a failed check, logged in', checkFails, true, 'login', ['Log In'], 1],
    ['a failed check, logged out', checkFails, false, 'login', ['Log In'], 0],
    ['a failed show_main', { answers: { show_main: { error: 'no main window' } } }, true, 'login', ['Log In'], 1],
    // An update this installation cannot take is no update: nobody is locked out by it.
    ['a forced update that cannot be installed here', notInstallable(update('{"update_type":"forced"}')), true, 'login', ['Log In'], 1],
    ['a manual update that cannot be installed here', notInstallable(update('{"update_type":"manual"}')), false, 'login', ['Log In'], 0],
  ];
  for (const [name, settings, isLogin, footer, buttons, shown] of cases) {
    it(`${name}: ${buttons.join(' + ')}`, async () => {
      const { page, errors } = await openWelcome(settings, isLogin);
      await page.locator(`footer[data-footer="${footer}"]`).waitFor();
      assert.deepEqual(await footerButtons(page), buttons);
      assert.equal(await count(page, 'show_main'), shown);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('waits at the loading button until the first login answer', async () => {
    const { page } = await pages.open('/welcome', { locale: 'en-US' });
    await waitForCalls(page, 'main_create', 1);
    await page.locator('footer[data-footer="waiting"] button[aria-busy="true"]').waitFor();
    assert.equal(await count(page, 'get_update_server'), 0);
    await page.close();
  });

  it('sends the buttons\' commands, and hears the login answer only once', async () => {
    const { page } = await openWelcome(update('{"update_type":"forced"}'), true);
    await page.getByRole('button', { name: 'Exit' }).click();
    await waitForCalls(page, 'terminate', 1);
    // The network notice probes with a check as well: only the type request is the gate's own.
    assert.equal(await count(page, 'get_update_server'), 1);
    await page.evaluate(() => window.__fake.deliver('onLoggedIn', { isLogin: false }));
    await page.getByRole('button', { name: 'View Update History' }).click();
    await waitForCalls(page, 'update_history_open', 1);
    assert.equal(await count(page, 'get_update_server'), 1);
    assert.deepEqual(await footerButtons(page), ['Exit', 'Update']);
    await page.close();
  });

  it('disables only Update once an installation has started elsewhere', async () => {
    const { page } = await openWelcome(update('{"update_type":"manual"}'), true);
    await page.locator('footer[data-footer="manual"]').waitFor();
    await page.evaluate(() => window.__fake.deliver('onUpdating', null));
    await page.locator('footer button[disabled]').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Update', exact: true }).isDisabled(), true);
    await page.getByRole('button', { name: 'Later' }).click();
    await waitForCalls(page, 'show_main', 1);
    await page.close();
  });

  it('retries a failed installation with the same update, and Cancel goes back to the gate', async () => {
    const settings = update('{"update_type":"forced"}');
    settings.answers['plugin:updater|download_and_install'] = { error: 'timed out' };
    const { page } = await openWelcome(settings, true);
    await page.locator('footer[data-footer="forced"]').waitFor();
    const checks = await count(page, 'plugin:updater|check');
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    await page.locator('section[data-view="network-error"]').waitFor();
    await page.getByRole('button', { name: 'Retry' }).click();
    const installs = await waitForCalls(page, 'plugin:updater|download_and_install', 2);
    assert.deepEqual(installs.map((c) => c.args.rid), [41, 41]);
    assert.deepEqual(installs.map((c) => c.args.timeout), [10000, 10000]);
    assert.equal(await count(page, 'plugin:updater|check'), checks);
    assert.equal(await count(page, 'plugin:process|restart'), 0);
    await page.locator('section[data-view="network-error"]').waitFor();
    await page.getByRole('button', { name: 'Cancel Update' }).click();
    await page.locator('footer[data-footer="forced"]').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Update', exact: true }).isDisabled(), false);
    await page.close();
  });

  // A package that fails its check is no network fault, and fetching it again would fail the same
  // way: Retry checks anew and installs only what takes its place.
  it('says a package that failed its check could not be verified, and Retry fetches only another one', async () => {
    const settings = update('{"update_type":"forced"}');
    settings.answers['plugin:updater|download_and_install'] = { error: 'update not verified: the package signature does not verify' };
    const { page } = await openWelcome(settings, true);
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    const view = page.locator('section[data-view="network-error"][data-failure="not-verified"]');
    await view.waitFor();
    assert.deepEqual(await view.locator('h2, p').allTextContents(), ['The update could not be verified.', 'Please try again later.']);
    const checks = await count(page, 'plugin:updater|check');
    await page.getByRole('button', { name: 'Retry' }).click();
    await waitForCalls(page, 'plugin:updater|check', checks + 1);
    await view.waitFor();
    assert.equal(await count(page, 'plugin:updater|download_and_install'), 1, 'the same package is not fetched again');
    // Cancel, then Update: the same package is still not fetched again.
    await page.getByRole('button', { name: 'Cancel Update' }).click();
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    await waitForCalls(page, 'plugin:updater|check', checks + 2);
    await view.waitFor();
    assert.equal(await count(page, 'plugin:updater|download_and_install'), 1);

    await page.evaluate((handle) => window.__fake.setAnswer('plugin:updater|check', { value: handle }), { ...HANDLE, rid: 42 });
    await page.evaluate(() => window.__fake.setAnswer('plugin:updater|download_and_install', { error: 'timed out' }));
    await page.getByRole('button', { name: 'Retry' }).click();
    const installs = await waitForCalls(page, 'plugin:updater|download_and_install', 2);
    assert.deepEqual(installs.map((c) => c.args.rid), [41, 42]);
    await page.locator('section[data-view="network-error"][data-failure="network"]').waitFor();
    assert.equal(await page.locator('section[data-view="network-error"] h2').textContent(), 'Check your internet connection');
    await page.close();
  });

  it('restarts after the installation', async () => {
    const { page } = await openWelcome(update('{"update_type":"manual"}'), false);
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    await waitForCalls(page, 'plugin:process|restart', 1);
    const order = (await page.evaluate(() => window.__fake.calls.map((c) => c.cmd))).filter((c) =>
      ['check_valid_installed', 'listen_update_event', 'plugin:updater|download_and_install', 'plugin:process|restart'].includes(c),
    );
    // Asked once before the gate offers the update, and again when Update is pressed.
    assert.deepEqual(order, [
      'check_valid_installed',
      'check_valid_installed',
      'listen_update_event',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    await page.locator('section[data-view="updating"]').waitFor();
    await page.close();
  });
});

describe('the info page', () => {
  const openInfo = (settings) => pages.open('/info', { locale: 'en-US', ...settings });

  it('shows the version, and OK closes the window', async () => {
    const { page } = await openInfo({ answers: { 'plugin:app|version': { value: '1.4.0' } } });
    await page.locator('h1', { hasText: 'v. 1.4.0' }).waitFor();
    await page.getByText('The app is up to date.').waitFor();
    await page.getByRole('button', { name: 'OK' }).click();
    await waitForCalls(page, 'info_close', 1);
    await page.close();
  });

  for (const [family, os] of [['windows', 'win'], ['linux', 'win'], ['macos', 'mac']]) {
    it(`asks for the "${os}" licences on ${family}`, async () => {
      const { page } = await openInfo({ osFamily: family });
      await page.getByRole('button', { name: 'open source licenses' }).click();
      const [call] = await waitForCalls(page, 'license_open', 1);
      assert.deepEqual(call.args, { os });
      await page.close();
    });
  }

  it('without network shows the error view without buttons', async () => {
    const { page } = await openInfo({ answers: { 'plugin:updater|check': { error: 'offline' } } });
    await waitForCalls(page, 'plugin:updater|check', 1);
    await page.locator('section[data-view="network-error"]').waitFor();
    assert.equal(await page.locator('section[data-view="network-error"] button').count(), 0);
    await page.close();
  });

  const installFails = {
    'plugin:updater|check': { value: HANDLE },
    check_valid_installed: { value: true },
    'plugin:updater|download_and_install': { error: 'broken package' },
  };
  const errorButtons = (page) => page.locator('section[data-view="network-error"] footer').getByRole('button').allTextContents();

  it('after a failed installation offers Retry and Cancel, and Cancel makes the window closable', async () => {
    const { page } = await openInfo({ answers: installFails });
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    await page.locator('section[data-view="network-error"]').waitFor();
    const [log] = await waitForCalls(page, 'send_log_click', 1);
    assert.deepEqual(log.args, { area: 'mau.versionupdate' });
    // A focus of the window does not bring back a frozen progress view.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    // The notice's probe, the first look, the check before installing, and this focus.
    await waitForCalls(page, 'plugin:updater|check', 4);
    await page.locator('section[data-view="network-error"]').waitFor();
    await page.getByRole('button', { name: 'Cancel Update' }).click();
    await page.locator('main[data-view="main"]').waitFor();
    const closable = (await waitForCalls(page, 'plugin:window|set_closable', 2)).map((c) => c.args);
    assert.deepEqual(closable, [{ label: 'info', value: false }, { label: 'info', value: true }]);
    assert.equal(await page.getByRole('button', { name: 'Update', exact: true }).isDisabled(), false);
    await page.close();
  });

  it('after a package failed its check says so, and Retry does not fetch it again', async () => {
    const { page } = await openInfo({
      answers: { ...installFails, 'plugin:updater|download_and_install': { error: 'update not verified: the package was signed with a different key' } },
    });
    await page.getByRole('button', { name: 'Update', exact: true }).click();
    const view = page.locator('section[data-view="network-error"][data-failure="not-verified"]');
    await view.waitFor();
    assert.equal(await view.locator('h2').textContent(), 'The update could not be verified.');
    const checks = await page.evaluate(() => window.__fake.count('plugin:updater|check'));
    await page.getByRole('button', { name: 'Retry' }).click();
    await waitForCalls(page, 'plugin:updater|check', checks + 1);
    await view.waitFor();
    assert.deepEqual(await errorButtons(page), ['Retry', 'Cancel Update']);
    assert.equal(await page.evaluate(() => window.__fake.count('plugin:updater|download_and_install')), 1);
    // A focus's failed check is a network fault, not this one.
    await page.getByRole('button', { name: 'Cancel Update' }).click();
    await page.evaluate(() => window.__fake.setAnswer('plugin:updater|check', { error: 'offline' }));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.locator('section[data-view="network-error"][data-failure="network"]').waitFor();
    await page.close();
  });

  // A Retry is most likely pressed while still offline: whatever its check answers, the page goes
  // back to Retry and Cancel, and Cancel still leads out of the unclosable window.
  for (const [name, rule] of [
    ['fails', { error: 'offline' }],
    ['finds nothing', { value: null }],
  ]) {
    it(`a Retry whose check ${name} goes back to Retry and Cancel`, async () => {
      const { page } = await openInfo({ answers: installFails });
      await page.getByRole('button', { name: 'Update', exact: true }).click();
      await page.locator('section[data-view="network-error"]').waitFor();
      const checks = await page.evaluate(() => window.__fake.count('plugin:updater|check'));
      await page.evaluate((r) => window.__fake.setAnswer('plugin:updater|check', r), rule);
      await page.getByRole('button', { name: 'Retry' }).click();
      await waitForCalls(page, 'plugin:updater|check', checks + 1);
      // Let the answer land and the page draw it.
      await page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r()), 50)));
      assert.equal(await page.locator('main').getAttribute('data-view'), 'network-error');
      assert.deepEqual(await errorButtons(page), ['Retry', 'Cancel Update']);
      assert.equal(await page.evaluate(() => window.__fake.count('plugin:updater|download_and_install')), 1);
      await page.getByRole('button', { name: 'Cancel Update' }).click();
      await page.locator('main[data-view="main"]').waitFor();
      const closable = (await waitForCalls(page, 'plugin:window|set_closable', 2)).map((c) => c.args.value);
      assert.deepEqual(closable, [false, true]);
      await page.close();
    });
  }

  // The lines of each footer link, as the engine broke them.
  const linkLines = (page) =>
    page.locator('footer a').evaluateAll((links) =>
      links.map((a) => {
        const lines = [];
        let top = null;
        for (let i = 0; i < a.textContent.length; i += 1) {
          const range = document.createRange();
          range.setStart(a.firstChild, i);
          range.setEnd(a.firstChild, i + 1);
          const at = Math.round(range.getBoundingClientRect().top);
          if (top === null || at !== top) lines.push('');
          top = at;
          lines[lines.length - 1] += a.textContent[i];
        }
        const box = a.getBoundingClientRect();
        return { lines, left: box.left, right: box.right, overflows: a.scrollWidth > a.clientWidth + 1 };
      }),
    );
  // Characters that the usual rules of Japanese and Chinese line breaking never put at a line's start.
  const NO_LINE_START = /^[ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー、。，．：；？！）」』】〕〉》”’・々]/u;

  for (const locale of ['id-ID', 'en-US', 'vi-VN', 'ko-KR', 'ja-JP', 'zh-CN', 'zh-TW']) {
    it(`breaks the footer links only where ${locale} allows, inside the footer`, async () => {
      const { page } = await openInfo({ locale, answers: { 'plugin:app|version': { value: '1.4.0' } } });
      await page.locator('main[data-view="main"] footer a').first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      for (const link of await linkLines(page)) {
        const text = link.lines.join('');
        assert.ok(link.left >= 36 - 0.5 && link.right <= 320 - 36 + 0.5, `${text} within the footer: ${link.left}-${link.right}`);
        assert.equal(link.overflows, false, text);
        for (const line of link.lines.slice(0, -1)) {
          if (/^(id|en|vi|ko)/.test(locale)) assert.match(line, / $/, `${text}: a line ends between words`);
          if (locale === 'ja-JP') assert.match(line, /\u200b$/, `${text}: a line ends between phrases`);
        }
        for (const line of link.lines.slice(1)) assert.doesNotMatch(line, NO_LINE_START, `${text}: ${line}`);
      }
      await page.close();
    });
  }

  it('offers no update that this installation cannot take', async () => {
    const { page } = await openInfo({
      answers: { 'plugin:updater|check': { value: HANDLE }, check_valid_installed: { value: false } },
    });
    await waitForCalls(page, 'check_valid_installed', 1);
    await page.getByText('The app is up to date.').waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await waitForCalls(page, 'check_valid_installed', 2);
    await page.getByRole('button', { name: 'OK' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Update', exact: true }).count(), 0);
    assert.equal(await page.locator('section[data-view="network-error"]').count(), 0);
    await page.close();
  });
});

describe('the update history', () => {
  const ENTRIES = [
    {
      version: '1.4.0',
      pub_date: '2025-03-05T09:00:00',
      notes: {
        en: '# Headline\n\nFixed **capture**. <img src=x onerror="window.__pwned=1">\n\n- [site](https://x.test/notes)\n- [bad](javascript:window.__pwned=2)\n\n![p](https://x.test/p.png)',
      },
    },
    { version: '1.3.0', pub_date: '', notes: { ko: '한국어만' } },
    'not an entry',
  ];

  it('renders the notes safely and opens web links in the browser', async () => {
    const { page, errors } = await pages.open('/update-history', {
      locale: 'en-US',
      bodies: { [HISTORY_URL]: JSON.stringify(ENTRIES) },
    });
    const titles = page.locator('[data-route="update-history"] > div');
    await page.getByText('[Update] v1.3.0').waitFor();
    assert.equal(await titles.count(), 2);
    assert.equal(await page.getByText('2025.3.5').count(), 1);

    await page.getByRole('button', { expanded: false }).first().click();
    await page.getByText('Fixed').waitFor();
    const html = await page.locator('main').innerHTML();
    assert.doesNotMatch(html, /<h1>Headline|<img|onerror|javascript:/);
    assert.match(html, /<strong>capture<\/strong>/);

    await page.getByRole('link', { name: 'bad' }).click();
    await page.getByRole('link', { name: 'site' }).click();
    const opened = await waitForCalls(page, 'browser_open', 1);
    assert.deepEqual(opened.map((c) => c.args), [{ url: 'https://x.test/notes' }]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);

    await page.getByRole('button', { expanded: false }).first().click();
    await page.locator('p', { hasText: /^-$/ }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the list and each entry\'s open state when a later reply is no list', async () => {
    const { page } = await pages.open('/update-history', {
      locale: 'en-US',
      bodies: { [HISTORY_URL]: JSON.stringify(ENTRIES) },
    });
    await page.getByText('[Update] v1.4.0').waitFor();
    await page.getByRole('button', { expanded: false }).first().click();
    await page.evaluate((url) => {
      window.__fake.setBody(url, '{"error":"busy"}');
      window.dispatchEvent(new Event('focus'));
    }, HISTORY_URL);
    await waitForCalls(page, 'plugin:http|fetch_read_body', 2);
    await page.evaluate((url) => {
      window.__fake.setBody(url, JSON.stringify([{ version: '1.5.0', notes: { en: 'New.' } }]));
      window.dispatchEvent(new Event('focus'));
    }, HISTORY_URL);
    await page.getByText('[Update] v1.5.0').waitFor();
    assert.equal(await page.getByText('[Update] v1.4.0').count(), 0);
    // The entry at the first place stays open.
    await page.getByText('New.').waitFor();
    await page.close();
  });
});
