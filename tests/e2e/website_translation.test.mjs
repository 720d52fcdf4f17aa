// Website translation in the real program: the service page opens a site in the two windows beside
// the main window, the sites' addresses and titles reach the main window, the translated page's
// scrolling moves the original, and the commands place, drive and close the windows. The sites
// are two stand-in hosts outside the grant; in "translate" a hostile one tries everything beyond its
// rows and gets nothing. Last, under a window manager: minimising main hides both windows, and
// restoring it shows them again where they were.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  BINARY,
  artifactPath,
  cleanup,
  launchApp,
  run,
  startStandin,
  startWindowManager,
  startXvfb,
  waitFor,
  windowManagerRoundTrip,
} from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { isCall, parseScriptFailure, traces } from './lib/trace_lines.mjs';

const CHANNEL = '/login';
const WAIT = 60000;

let x;
let standin;
let app;
let address;
let SITE_A;
let SITE_B;

// A page tall enough to scroll, with the driver, on either foreign host.
const tallPage = (title) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title><script src="/driver.js"></script></head>` +
  `<body style="margin:0"><div style="height:6000px;width:10px"></div><a id="out" href="/x" target="_blank">out</a></body></html>`;

// What the service's start-up script of "translate" provides: a page translator that records what
// the program's scripts ask of it, shows its tooltip (the template as HTML) on hover, refuses the
// template "refuse", and answers a translation with one request, progress and its end.
const FAKE_TRANSLATOR = `
  window.__calls = [];
  window.__tarova__ = { websiteTranslator: {
    initialize(o) { window.__calls.push(['initialize', o]); },
    setTooltip(o) {
      window.__calls.push(['setTooltip', o]);
      if (o.template === 'refuse') throw new Error('the tooltip is refused');
      document.addEventListener('mouseover', () => {
        let tip = document.getElementById('tip');
        if (!tip) {
          tip = document.createElement('div');
          tip.id = 'tip';
          tip.style.cssText = 'position:fixed;left:20px;top:20px;padding:8px;background:#ffd;border:1px solid #333;font:18px sans-serif';
          document.body.appendChild(tip);
        }
        tip.innerHTML = o.template;
      });
    },
    reset() { window.__calls.push(['reset']); },
    setTranslateResponse(res, id) { window.__calls.push(['setTranslateResponse', res, id]); },
    translate(o) {
      window.__calls.push(['translate', o]);
      this.onTranslateRequest('https://api.test/t', { text: 'hello' }, 'r1');
      this.onProgress(50);
      this.onTranslated();
    },
  } };`;

before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  SITE_A = standin.origins.foreign;
  SITE_B = standin.origins.site;
  for (const [host, title] of [['foreign', 'Original A'], ['site', 'Translated B']])
    await standin.setPage({ host, path: '/tall', body: tallPage(title) });
  address = await inspectorAddress();
  app = await launchApp({ binary: BINARY, display: x.display, env: inspectorEnv(address) });
  await standin.waitForReports({ kind: 'ready', channel: CHANNEL }, { count: 1, timeoutMs: WAIT });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  for (const name of LISTENED) await step({ listen: name });
});
after(cleanup);

const LISTENED = [
  'onWebsiteTranslationUrlChanged',
  'onWebsiteTitle',
  'onWebsiteTranslationReady',
  'onWebsiteTranslationLoad',
  'onWebsiteTranslationRequest',
  'onWebsiteTranslationProgress',
  'onWebsiteTranslationTranslated',
  'onWebsiteLanguageSelect',
  'onLogClick',
];

let steps = 0;
/** Runs one driver step in a page (the service page by default); resolves with its report. */
async function step(body, { channel = CHANNEL, host = 'web', timeoutMs = 15000 } = {}) {
  const id = `step-${++steps}`;
  await standin.queue(channel, [{ ...body, id }], { host });
  const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs });
  return report;
}

async function invoke(cmd, args) {
  const report = await step({ invoke: cmd, args });
  assert.equal(report.ok, true, JSON.stringify(report));
  assert.equal(report.value, null);
}

/** The payloads of `name` that the service page in main received after `since`, once there are `count`. */
async function eventsOnMain(name, since, count = 1) {
  const reports = await standin.waitForReports({ kind: 'event', channel: CHANNEL, name, since }, { count, timeoutMs: WAIT });
  return reports.map((r) => r.payload);
}

/**
 * Resolves once every report that `last`'s page sent before `last` has arrived as well. A page
 * numbers its reports from its load on and sends each one as a request of its own, so two of them
 * can arrive out of order; the load's own report ("ready", number 1) is taken before any other.
 */
async function reportsBefore(last) {
  let missing = [];
  await waitFor(async () => {
    const all = await standin.reports({ channel: last.channel, host: last.host });
    const load = all.filter((r) => r.kind === 'ready' && r.seq <= last.seq).at(-1);
    const numbers = new Set(all.filter((r) => r.seq > load.seq).map((r) => r.n));
    missing = [];
    for (let n = 2; n < last.n; n += 1) if (!numbers.has(n)) missing.push(n);
    return missing.length === 0;
  }, { what: `the reports of ${last.channel} before its number ${last.n}`, timeoutMs: WAIT }).catch((error) => {
    error.message += ` (missing: ${missing.join(', ')})`;
    throw error;
  });
}

const find = (label, options = {}) => x.findWindow(label, { pid: app.pid, ...options });
const evalIn = async (channel, host, expression) => {
  const report = await step({ eval: expression }, { channel, host });
  assert.equal(report.ok, true, JSON.stringify(report));
  return report.value;
};

const ORIGINAL = { channel: 'original-a', host: 'foreign' };
const TRANSLATE = { channel: 'translate-b', host: 'site' };
const originalUrl = () => `${SITE_A}/tall?channel=${ORIGINAL.channel}`;
const translateUrl = () => `${SITE_B}/tall?channel=${TRANSLATE.channel}`;
const POSITION = { x: 100, y: 40, width: 500, height: 600 };

async function openBoth() {
  const since = await standin.mark();
  await invoke('website_translation_create', { url: originalUrl(), isOriginal: true, script: '', position: POSITION });
  await invoke('website_translation_create', { url: translateUrl(), isOriginal: false, script: FAKE_TRANSLATOR, position: POSITION });
  await standin.waitForReports({ kind: 'ready', channel: ORIGINAL.channel, since }, { count: 1, timeoutMs: WAIT });
  await standin.waitForReports({ kind: 'ready', channel: TRANSLATE.channel, since }, { count: 1, timeoutMs: WAIT });
  return since;
}

describe('the two windows beside main', () => {
  test('open owned by main at its corner, undecorated, and report their pages to main', async () => {
    const since = await openBoth();
    const main = await find('main', { viewable: true });
    for (const label of ['original', 'translate']) {
      const w = await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
      assert.equal(w.transientFor && Number(w.transientFor), main.xid, `${label} is owned by main`);
      assert.equal(w.x - main.x, 108, `${label} x`);
      assert.equal(w.y - main.y, 90, `${label} y`);
      assert.equal(w.width, 500);
      assert.equal(w.height, 600);
      assert.ok(w.netWmState.includes('_NET_WM_STATE_SKIP_TASKBAR'), JSON.stringify(w.netWmState));
    }
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationUrlChanged', since), [{ url: originalUrl() }]);
    assert.deepEqual(await eventsOnMain('onWebsiteTitle', since), [{ title: 'Original A' }]);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationReady', since), [translateUrl()]);
    // Links of the original stay in its window.
    assert.equal(await evalIn(ORIGINAL.channel, ORIGINAL.host, `document.getElementById('out').hasAttribute('target')`), false);
  });

  test('an address change of the original reaches main with the next change under its body', async () => {
    const since = await standin.mark();
    await step({ pushState: '/tall?channel=original-a&page=2' }, ORIGINAL);
    // Barrier: the original page sends main an event of its own after the history change. A report
    // of the change, by the page's script or by the program when the engine tells it of the new
    // address, would have been sent on the same way before it, and main's page takes its events in
    // the order they were sent.
    await step({ emitTo: 'main', name: 'onWebsiteTitle', payload: { title: 'after the history change' } }, ORIGINAL);
    const [barrier] = await standin.waitForReports(
      { kind: 'event', channel: CHANNEL, name: 'onWebsiteTitle', since },
      { count: 1, timeoutMs: WAIT },
    );
    assert.deepEqual(barrier.payload, { title: 'after the history change' });
    await reportsBefore(barrier);
    const before = await standin.reports({ kind: 'event', channel: CHANNEL, name: 'onWebsiteTranslationUrlChanged', since });
    assert.deepEqual(before, [], 'a history change alone is not reported');
    await step({ mutate: true }, ORIGINAL);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationUrlChanged', since), [{ url: `${SITE_A}/tall?channel=original-a&page=2` }]);
  });

  test('translate starts the page translator with the page\'s values and passes its events both ways', async () => {
    const since = await standin.mark();
    const api = `https://api.test/it's "quoted" \\ back\nline`;
    const template = '<b>${1 + 1}</b>\\u0041';
    await invoke('website_translation_translate', {
      languages: { source: 'en', target: "k'o" },
      api,
      tooltip: { template, delay: -250 },
    });
    assert.deepEqual(await eventsOnMain('onWebsiteTitle', since), [{ title: 'Translated B' }]);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationLoad', since), [{ url: translateUrl() }]);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationRequest', since), [
      { url: 'https://api.test/t', data: { text: 'hello' }, id: 'r1' },
    ]);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationProgress', since), [{ e: 50 }]);
    assert.deepEqual(await eventsOnMain('onWebsiteTranslationTranslated', since), [null]);
    // The service page answers the request; the translator gets the answer.
    await step({ emit: 'onWebsiteTranslationResponse', payload: { res: 'RES', id: 'r1' } });
    await waitFor(
      async () => (await evalIn(TRANSLATE.channel, TRANSLATE.host, 'JSON.stringify(window.__calls)')).includes('setTranslateResponse'),
      { what: 'the answer in the translator', timeoutMs: WAIT },
    );
    const calls = JSON.parse(await evalIn(TRANSLATE.channel, TRANSLATE.host, 'JSON.stringify(window.__calls)'));
    assert.deepEqual(calls, [
      ['initialize', { url: api }],
      // The template is the page's text: no substitution or escape of it is evaluated.
      ['setTooltip', { enabled: true, event: 'hover', delay: -250, skip: 'same', template }],
      ['translate', { sourceLanguage: 'en', targetLanguage: "k'o" }],
      ['setTranslateResponse', 'RES', 'r1'],
    ]);

    await invoke('website_translation_reload', { languages: { source: 'ja', target: 'e"n' } });
    await waitFor(
      async () => JSON.parse(await evalIn(TRANSLATE.channel, TRANSLATE.host, 'JSON.stringify(window.__calls)')).length === 6,
      { what: 'the reload in the translator', timeoutMs: WAIT },
    );
    const reloaded = JSON.parse(await evalIn(TRANSLATE.channel, TRANSLATE.host, 'JSON.stringify(window.__calls.slice(4))'));
    assert.deepEqual(reloaded, [['reset'], ['translate', { sourceLanguage: 'ja', targetLanguage: 'e"n' }]]);
  });

  test('scrolling the translated page scrolls the original by the same amount', async () => {
    await evalIn(TRANSLATE.channel, TRANSLATE.host, 'window.scrollTo(0, 300), window.scrollY');
    await waitFor(async () => (await evalIn(ORIGINAL.channel, ORIGINAL.host, 'window.scrollY')) === 300, {
      what: 'the original at 300',
      timeoutMs: WAIT,
    });
    await evalIn(TRANSLATE.channel, TRANSLATE.host, 'window.scrollTo(0, 180), window.scrollY');
    await waitFor(async () => (await evalIn(ORIGINAL.channel, ORIGINAL.host, 'window.scrollY')) === 180, {
      what: 'the original back at 180',
      timeoutMs: WAIT,
    });
  });

  test('resize moves and sizes one window from main\'s corner; a position of 0, 0 changes nothing', async () => {
    const main = await find('main', { viewable: true });
    await invoke('website_translation_resize', { isOriginal: true, position: { x: 200, y: 60, width: 400, height: 300 } });
    await waitFor(async () => (await find('original', { viewable: true }))?.width === 398, { what: 'original resized', timeoutMs: WAIT });
    const original = await find('original', { viewable: true });
    assert.deepEqual([original.x - main.x, original.y - main.y, original.width, original.height], [209, 112, 398, 300]);
    await invoke('website_translation_resize', { isOriginal: true, position: { x: 0, y: 0, width: 900, height: 900 } });
    // The resize runs in the command, and the windows' requests reach the X server in order: once
    // translate, moved after it, shows where it went, original's request had its turn.
    const translateAt = await find('translate', { viewable: true });
    assert.deepEqual([translateAt.x - main.x, translateAt.width], [108, 500], 'translate stays');
    await invoke('website_translation_resize', { isOriginal: false, position: { ...POSITION, x: POSITION.x + 40 } });
    let last = null;
    await waitFor(async () => {
      const w = await find('translate', { viewable: true });
      if (w && (w.x !== translateAt.x || w.width !== translateAt.width)) return true;
      last = w;
      return false;
    }, { what: 'translate moved', timeoutMs: WAIT }).catch((error) => {
      error.message += ` (last: ${JSON.stringify(last)}, before: ${JSON.stringify(translateAt)})`;
      throw error;
    });
    const same = await find('original', { viewable: true });
    assert.deepEqual([same.x, same.y, same.width, same.height], [original.x, original.y, original.width, original.height]);
  });

  test('the foreign page in translate reaches nothing beyond its rows', async () => {
    const bridge = [
      'background', 'browser_open', 'capture', 'capture_close', 'check_valid_installed', 'error_open', 'get_app_i18n_code',
      'get_update_server', 'gnb_account_open', 'info_close', 'is_logged_in', 'license_open', 'listen_update_event',
      'main_create', 'mini_mode_off', 'save_file', 'screen_capture', 'security_accessibility_open',
      'security_screen_recording_open', 'send_log_click', 'show_main', 'terminate', 'text_translation_ready',
      'update_history_open', 'update_theme', 'website_translation_create', 'website_translation_destroy',
      'website_translation_language_open', 'website_translation_language_select', 'website_translation_reload',
      'website_translation_resize', 'website_translation_translate', 'window_open',
    ];
    const services = ['plugin:os|locale', 'plugin:window|hide', 'plugin:store|get', 'plugin:process|exit', 'plugin:app|version', 'plugin:http|fetch'];
    for (const cmd of [...bridge, ...services]) {
      const report = await step({ invoke: cmd, args: {} }, TRANSLATE);
      assert.equal(report.ok, false, `${cmd}: ${JSON.stringify(report)}`);
    }
    const refused = [
      { emit: 'onLoginChanged', payload: { isLogin: true } },
      { emit: 'onNavigationChanged', payload: { url: 'https://evil.test/' } },
      { emit: 'onLogClick', payload: { ksc: 'web', area: 'x' } },
      { emit: 'onWebsiteLanguageSelect', payload: 'xx' },
      { emit: 'onWebsiteTitle', payload: { title: 'to all' } },
      { emit: 'onWebsiteTranslationResponse', payload: { res: 1, id: 2 } },
      { emitTo: 'main', name: 'onWebsiteTranslationLoad', payload: { url: 'x' } },
      { emitTo: 'welcome', name: 'onWebsiteTitle', payload: { title: 'x' } },
      { emit: 'bad name!', payload: null },
    ];
    for (const s of refused) {
      const report = await step(s, TRANSLATE);
      assert.equal(report.ok, false, `${JSON.stringify(s)}: ${JSON.stringify(report)}`);
    }
    const privateEvents = [
      'onScreenCaptured', 'onAccountData', 'onTextTranslationRequest', 'onLogClick', 'onLoggedIn', 'onErrorData',
      'onWebsiteLanguageData', 'onWebsiteLanguageSelect', 'onNavigateUrl', 'onAccountMenuSelect', 'onWebsiteTitle',
      'onLoginChanged',
    ];
    for (const name of privateEvents) {
      const report = await step({ listen: name }, TRANSLATE);
      assert.equal(report.ok, false, `listen ${name}: ${JSON.stringify(report)}`);
    }
    // Its own rows still work.
    assert.equal((await step({ listen: 'onWebsiteTranslationResponse' }, TRANSLATE)).ok, true);
    assert.equal((await step({ emitTo: 'main', name: 'onWebsiteTitle', payload: { title: 'mine' } }, TRANSLATE)).ok, true);

    // The service page sends the private events, to all and to the window itself: none arrives.
    const since = await standin.mark();
    for (const name of privateEvents) {
      await step({ emit: name, payload: { secret: name } });
      await step({ emitTo: 'translate', name, payload: { secret: name } });
    }
    // Barrier: an event of its own row, sent to the window after the private ones. The program
    // hands a window's page its events in the order they were sent, so a private one that it
    // had let through would have arrived before this.
    const last = { res: 'after the private events', id: 'barrier' };
    await step({ emitTo: 'translate', name: 'onWebsiteTranslationResponse', payload: last });
    const [barrier] = await standin.waitForReports(
      { kind: 'event', channel: TRANSLATE.channel, name: 'onWebsiteTranslationResponse', since },
      { count: 1, timeoutMs: WAIT },
    );
    await reportsBefore(barrier);
    const received = await standin.reports({ kind: 'event', channel: TRANSLATE.channel, since });
    assert.deepEqual(received.map((r) => [r.name, r.payload]), [['onWebsiteTranslationResponse', last]]);
    // Nothing changed on the native side, and the program runs on.
    assert.equal((await step({ invoke: 'is_logged_in' })).value, false);
    assert.equal(app.running, true);
    assert.ok(await find('main', { viewable: true }));
  });

  test('a tooltip template with a backquote shows on hover as it was given; a translator script that fails is told', async () => {
    const from = app.stderrLines().length;
    const template = 'it`s <b>bold</b> ${1 + 1} \\`';
    await invoke('website_translation_translate', { languages: { source: 'en', target: 'ko' }, api: 'https://api.test/', tooltip: { template, delay: 0 } });
    const templates = `JSON.stringify(window.__calls.filter((c) => c[0] === 'setTooltip').map((c) => c[1].template))`;
    await waitFor(async () => JSON.parse(await evalIn(TRANSLATE.channel, TRANSLATE.host, templates)).includes(template), {
      what: 'the template in the translator',
      timeoutMs: WAIT,
    });
    // The pointer over the page, as a user's.
    const w = await find('translate', { viewable: true });
    const tip = `document.getElementById('tip')?.textContent ?? ''`;
    let moves = 0;
    await waitFor(async () => {
      await x.mouseMove(w.x + 150 + (moves++ % 2) * 10, w.y + 200);
      return (await evalIn(TRANSLATE.channel, TRANSLATE.host, tip)) === 'it`s bold ${1 + 1} \\`';
    }, { what: 'the tooltip shown', timeoutMs: WAIT });
    await x.screenshot('root', artifactPath('website-translation-tooltip.png'));

    // A translator that throws: the program says so (a crash report outside test builds). Also
    // the barrier for the translation above, whose script would have failed first.
    await invoke('website_translation_translate', { languages: { source: 'en', target: 'ko' }, api: 'https://api.test/', tooltip: { template: 'refuse', delay: 0 } });
    const failures = () => traces(app.stderrLines().slice(from), parseScriptFailure);
    await waitFor(() => failures().length > 0, { what: 'the failed script told', timeoutMs: WAIT });
    assert.deepEqual(failures().map((f) => f.label), ['translate']);
    assert.match(failures()[0].message, /the tooltip is refused/);
  });

  test('a file:, data: or javascript: address opens nothing; a web address opens after them, with its own rights', async () => {
    await invoke('website_translation_destroy', {});
    await waitFor(async () => !(await find('original')) && !(await find('translate')), { what: 'both windows gone', timeoutMs: WAIT });
    for (const url of ['file:///etc/passwd', 'data:text/html,<p>x</p>', 'javascript:alert(1)', 'app://localhost/welcome']) {
      await invoke('website_translation_create', { url, isOriginal: true, script: '', position: POSITION });
    }
    // A page of the service's own origin shown there keeps its grant. It is also the barrier for
    // the ones before: a create while another is under way is dropped, so it is asked for until
    // one is taken, and a window that is there is kept as it is, so the page loads only where none
    // of them opened one.
    const own = standin.pageUrl('/own', { host: 'web', channel: 'own-in-original' });
    await waitFor(async () => {
      await invoke('website_translation_create', { url: own, isOriginal: true, script: '', position: POSITION });
      const loaded = standin.waitForReports({ kind: 'ready', channel: 'own-in-original' }, { count: 1, timeoutMs: 5000 });
      return loaded.then(() => true, () => false);
    }, { what: 'the own page in original', timeoutMs: WAIT });
    await x.waitForWindow('original', { pid: app.pid, timeoutMs: WAIT });
    const granted = await step({ invoke: 'get_update_server', args: {} }, { channel: 'own-in-original' });
    assert.equal(granted.ok, true, JSON.stringify(granted));
    await invoke('website_translation_destroy', {});
    await waitFor(async () => !(await find('original')), { what: 'original gone', timeoutMs: WAIT });
  });
});

describe('the website-language picker', () => {
  test('shows the list with the current choice and hands the clicked one to main', async () => {
    const items = [
      { label: 'English', id: 'en' },
      { label: '한국어', id: 'ko' },
      { label: '日本語 "ja"', id: 'ja' },
    ];
    await waitFor(
      () => app.stderrLines().some((t) => isCall(t, { label: 'website-language', origin: 'app://localhost', command: 'plugin:event|listen', admitted: true })),
      { what: 'the picker listening', timeoutMs: WAIT },
    );
    await invoke('website_translation_language_open', { items: JSON.stringify(items), selected: 'ko', title: 'Pick one' });
    const picker = await x.waitForWindow('website-language', { pid: app.pid, timeoutMs: WAIT });
    assert.equal(picker.title, 'Pick one');
    const page = await inspectPage(address, 'app://localhost/website-language');
    const rows = `JSON.stringify([...document.querySelectorAll('li')].map((li) => [li.textContent, li.dataset.active ?? null, !!li.querySelector('[data-check]')]))`;
    await waitFor(async () => (await page.evaluate(rows)) === JSON.stringify([['English', null, false], ['한국어', 'true', true], ['日本語 "ja"', null, false]]), {
      what: 'the list in the picker',
      timeoutMs: WAIT,
    });
    const since = await standin.mark();
    await page.evaluate(`document.querySelector('li[data-id="ja"]').click()`);
    assert.deepEqual(await eventsOnMain('onWebsiteLanguageSelect', since), ['ja']);
    await x.waitForWindowHidden('website-language', { pid: app.pid, timeoutMs: WAIT });
    const [click] = await eventsOnMain('onLogClick', since);
    assert.equal(click.ksc, 'web');
    assert.match(click.area, /^lag\.(sor|tgt)dropdown$/);
    page.close();
  });
});

async function activeWindow() {
  const { stdout } = await run('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: { ...process.env, DISPLAY: x.display } });
  const id = /(0x[0-9a-f]+)/.exec(stdout)?.[1];
  return id ? Number.parseInt(id, 16) : null;
}

describe('under a window manager', () => {
  test('the windows take no focus when they open, are hidden while main is minimised and come back where they were placed', async () => {
    await startWindowManager({ display: x.display });
    const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
    await x.focusWindow(main);
    await openBoth();
    for (const label of ['original', 'translate']) await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
    // Barrier: both windows show, so the window manager has taken them in; it decides on the focus
    // of a window as it maps it. The first round trip is after that; the second is after the
    // focus events that such a focus would have raised, on which the active window is set.
    await windowManagerRoundTrip({ display: x.display });
    await windowManagerRoundTrip({ display: x.display });
    assert.equal(await activeWindow(), main.xid, 'main keeps the focus');

    // Placed apart from each other and from where they opened.
    await invoke('website_translation_resize', { isOriginal: true, position: { x: 200, y: 60, width: 400, height: 300 } });
    await invoke('website_translation_resize', { isOriginal: false, position: { x: 640, y: 120, width: 360, height: 420 } });
    const places = async () => {
      const windows = await Promise.all(['original', 'translate'].map((label) => find(label, { viewable: true })));
      return JSON.stringify(windows.map((w) => w && [w.x, w.y, w.width, w.height]));
    };
    let placed;
    await waitFor(async () => (placed = await places()).includes(',398,300],') && placed.includes(',358,420]]'), {
      what: 'both windows placed',
      timeoutMs: WAIT,
    });

    await x.minimizeWindow(main);
    for (const label of ['original', 'translate']) await x.waitForWindowHidden(label, { pid: app.pid, timeoutMs: WAIT });
    // Brought back as a taskbar would: the window manager restores it.
    await run('wmctrl', ['-i', '-a', main.id], { env: { ...process.env, DISPLAY: x.display } });
    for (const label of ['original', 'translate']) await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
    let restored;
    await waitFor(async () => (restored = await places()) === placed, { what: `both back at ${placed}`, timeoutMs: 5000 }).catch(() => {});
    assert.equal(restored, placed);
  });
});
