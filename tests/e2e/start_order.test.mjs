// The welcome page has the start to itself: every configured window exists from the start, but the
// hidden ones load their pages only once the welcome page has called the native side. Whatever needs
// a hidden window at the earliest moment still finds it with its page: the commands that show them,
// sent by the service page as soon as it runs, a close of main that asks with the exit window, and a
// close of welcome that ends the program.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';

import { closeWelcomeAtFirstMoment } from './lib/early_close.mjs';
import { BINARY, cleanup, launchApp, startStandin, startWindowManager, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callers, isCall, isStep } from './lib/trace_lines.mjs';

const WAIT = 45000;
const HIDDEN = ['info', 'setting', 'history', 'exit', 'global-shortcut-auth', 'account', 'website-language', 'error', 'screen-capture-auth'];

let x;
let standin;
before(async () => {
  x = await startXvfb();
  await startWindowManager({ display: x.display });
  standin = await startStandin();
});
after(cleanup);
const launched = [];
afterEach(async () => {
  for (const app of launched.splice(0)) await app.stop();
});

async function launch(options = {}) {
  const app = await launchApp({ binary: BINARY, display: x.display, ...options });
  launched.push(app);
  return app;
}

/** The labels of the local pages that have run their start-up (each asks for the theme once). */
const pagesUp = (app) =>
  callers(app.stderrLines(), { origin: 'app://localhost', command: 'plugin:theme|get_theme', admitted: true });

test('the hidden pages start loading only after the welcome page has called, and every one of them loads', async () => {
  await standin.reset();
  const app = await launch();
  await waitFor(() => pagesUp(app).size === HIDDEN.length + 1, { timeoutMs: WAIT, what: 'the ten local pages' });
  const lines = app.stderrLines();
  const firstCall = lines.findIndex((t) => isCall(t, { label: 'welcome' }));
  const started = (label) => lines.findIndex((t) => isStep(t, label, 'started'));
  const built = (label) => lines.findIndex((t) => isStep(t, label, 'created'));
  assert.ok(started('welcome') >= 0 && started('welcome') < firstCall, 'welcome loads first');
  for (const label of HIDDEN) {
    assert.ok(built(label) >= 0 && built(label) < firstCall, `${label} exists before the first call`);
    assert.ok(started(label) > firstCall, `${label} loads after the first call`);
  }
});

// The account menu goes as a menu does once another window takes the focus: it is opened in a launch
// of its own, so that the dialogs shown beside it do not close it before it is seen.
const ACCOUNT_ALONE = (label) => (label === 'account' ? 1 : 0);

const SHOW_COMMANDS = [
  ['history', 'update_history_open', {}],
  ['account', 'gnb_account_open', { name: 'N', email: 'n@example.test', theme: 'light', isNew: false }],
  ['error', 'error_open', { title: 'T', body: 'B', buttonLabel: 'OK' }],
  ['website-language', 'website_translation_language_open', { items: '[]', selected: 'en', title: 'Select target language' }],
];
for (const alone of [0, 1]) {
  const commands = SHOW_COMMANDS.filter(([label]) => ACCOUNT_ALONE(label) === alone);
  const names = commands.map(([label]) => label).join(', ');
  test(`the commands that show hidden windows, sent as soon as the service page runs, find each window with its page (${names})`, async () => {
    await standin.reset();
    // Queued before the program starts: the service page runs them the moment it is up.
    await standin.queue(
      '/login',
      commands.map(([label, invoke, args]) => ({ invoke, args, id: `show-${label}` })),
    );
    const app = await launch();
    for (const [label] of commands) {
      const [report] = await standin.waitForReports({ id: `show-${label}` }, { count: 1, timeoutMs: WAIT });
      assert.notEqual(report.ok, false, JSON.stringify(report));
    }
    for (const [label] of commands) await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
    await waitFor(() => commands.every(([label]) => pagesUp(app).has(label)), { timeoutMs: WAIT, what: 'their pages up' });
  });
}

// Their data is sent the moment the service page runs, which is often before their pages listen.
const DIALOG_ITEMS = [{ id: 'en', label: 'English' }, { id: 'ko', label: '한국어' }];
const DIALOG_OPENS = [
  ['account', { invoke: 'gnb_account_open', args: { name: 'Kim Minji', email: 'minji@example.test', theme: 'dark', isNew: true }, id: 'account' }],
  ['error', { invoke: 'error_open', args: { title: 'Saving failed', body: 'Try again later.', buttonLabel: 'Close' }, id: 'error' }],
  ['website-language', { invoke: 'website_translation_language_open', args: { items: JSON.stringify(DIALOG_ITEMS), selected: 'ko', title: 'Pick' }, id: 'picker' }],
];
for (const alone of [0, 1]) {
  const opens = DIALOG_OPENS.filter(([label]) => ACCOUNT_ALONE(label) === alone);
  const names = opens.map(([label]) => label).join(', ');
  test(`the dialogs shown as soon as the service page runs show the data sent to them (${names})`, async () => {
    await standin.reset();
    await standin.queue('/login', opens.map(([, step]) => step));
    const address = await inspectorAddress();
    const app = await launch({ env: inspectorEnv(address) });
    const allShows = [
      ['account', `[document.querySelector('h1')?.textContent, document.querySelector('p')?.textContent,
        document.querySelector('[data-theme="dark"]')?.getAttribute('aria-pressed')]`, ['Kim Minji', 'minji@example.test', 'true']],
      ['error', `[document.querySelector('h1')?.textContent, document.querySelector('p')?.textContent,
        document.querySelector('button')?.textContent]`, ['Saving failed', 'Try again later.', 'Close']],
      ['website-language', `[...document.querySelectorAll('li')].map((li) => [li.textContent, li.dataset.active ?? null])`,
        [['English', null], ['한국어', 'true']]],
    ];
    const shows = allShows.filter(([label]) => opens.some(([opened]) => opened === label));
    for (const [label, read, expected] of shows) {
      await x.waitForWindow(label, { pid: app.pid, timeoutMs: WAIT });
      const page = await inspectPage(address, `app://localhost/${label}`);
      await waitFor(async () => (await page.evaluate(`JSON.stringify(${read})`)) === JSON.stringify(expected), {
        timeoutMs: WAIT,
        what: `the data in ${label}`,
      });
      page.close();
    }
    const lines = app.stderrLines();
    const listened = (label) => lines.findIndex((t) => isCall(t, { label, origin: 'app://localhost', command: 'plugin:event|listen', admitted: true }));
    const opened = lines.findIndex((t) => / gnb_account_open admitted$/.test(t));
    // Not a test of the order: it tells whether this run met the late listener it is about.
    if (alone) console.log(`account listened ${listened('account') > opened ? 'after' : 'before'} gnb_account_open`);
  });
}

test('closing main at its first moment on a fresh installation asks with the exit window', async () => {
  await standin.reset();
  // Logged in as soon as the service page runs: only then does a close of main ask.
  await standin.queue('/login', [{ emit: 'onLoginChanged', payload: { isLogin: true }, id: 'login' }]);
  const app = await launch();
  await standin.waitForReports({ id: 'login' }, { count: 1, timeoutMs: WAIT });
  const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: WAIT });
  await x.wmClose(main.id);
  await x.waitForWindow('exit', { pid: app.pid, timeoutMs: WAIT });
  await waitFor(() => pagesUp(app).has('exit'), { timeoutMs: WAIT, what: 'the exit page up' });
});

test('closing welcome at its first moment ends the program with code 0', async () => {
  const ended = await closeWelcomeAtFirstMoment({ x, standin, launch, timeoutMs: WAIT });
  assert.deepEqual(ended, { code: 0, signal: null });
});
