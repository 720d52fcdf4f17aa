// The main road: the welcome page asks for the main window, which opens the service's login page
// with the exact start URL and user agent; login answers reach the pages; the theme reaches every
// window; the menu carries the user's language.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { BINARY, cleanup, launchApp, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { isCall, lastMenu } from './lib/trace_lines.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '..', '..');
const WEB = 'http://127.0.0.2:18080';
const START_PATH = `/login?url=${encodeURIComponent(WEB)}`;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);

async function startToLogin(lang) {
  await standin.reset();
  const app = await launchApp({ binary: BINARY, display: x.display, lang });
  const [request] = await standin.waitForRequests({ host: 'web', path: '/login' }, { count: 1, timeoutMs: 30000 });
  return { app, request };
}

function menuDump(app) {
  return lastMenu(app.stderrLines(), 'main');
}

function texts(menu) {
  const out = [];
  const walk = (items) => {
    for (const item of items) {
      if (item.text) out.push(item.text);
      if (item.items) walk(item.items);
    }
  };
  walk(menu.items);
  return out;
}

describe('main window', () => {
  test('opens the login page with the start URL and the service user agent', async () => {
    const { app, request } = await startToLogin();
    assert.equal(request.path + request.search, START_PATH);
    assert.match(request.userAgent, /TarovaDidiApp\/WIN,v1\.4\.0$/);
    const [ready] = await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 20000 });
    assert.equal(ready.facts.userAgent, request.userAgent, 'navigator.userAgent is the header text');
    const main = await x.findWindow('main', { pid: app.pid });
    assert.ok(main, 'a main window exists');
    await app.stop();
  });

  test('with no update due and a logged-in page the main window replaces welcome', async () => {
    const { app } = await startToLogin();
    // The stand-in's login page is on the web origin itself, so the page counts as logged in.
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
    await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: 10000 });
    const calls = app.stderrLines();
    assert.ok(calls.some((t) => isCall(t, { label: 'welcome', origin: 'app://localhost', command: 'main_create', admitted: true })));
    assert.ok(calls.some((t) => isCall(t, { label: 'welcome', origin: 'app://localhost', command: 'show_main', admitted: true })));
    await app.stop();
  });

  test('the back button is hidden on the login page with a short history', async () => {
    const { app } = await startToLogin();
    const [ready] = await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 20000 });
    assert.equal(ready.facts.historyLength, 1);
    assert.equal(ready.facts.backButton.visibility, 'hidden', JSON.stringify(ready.facts));
    await app.stop();
  });

  test('hash and history changes keep an auxiliary window open; a real navigation closes it', async () => {
    const { app } = await startToLogin();
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 20000 });
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 20000 });
    await standin.queue('/login', [{ invoke: 'update_history_open', id: 'open' }]);
    await standin.waitForReports({ id: 'open' }, { count: 1, timeoutMs: 15000 });
    await x.waitForWindow('history', { pid: app.pid, timeoutMs: 10000 });
    // Barrier: a later call of the same page. The engine tells the program of the hash change (its
    // policy check, the new address) and of the pushState on the page's own connection, where the
    // call comes after them; the page's reports of both ("onNavigationChanged") are calls sent
    // before it. The program takes them in that order on its main loop, and reads the call's body
    // over later turns of the loop, each of which sends the toolkit's pending X requests: a window
    // hidden on the way has had its unmap sent before the answer.
    await standin.queue('/login', [
      { eval: "location.hash = 'part'", id: 'hash' },
      { pushState: '/login/step', id: 'push' },
      { invoke: 'is_logged_in', id: 'settled' },
    ]);
    const [settled] = await standin.waitForReports({ id: 'settled' }, { count: 1, timeoutMs: 15000 });
    assert.equal(settled.ok, true, JSON.stringify(settled));
    assert.ok((await x.findWindow('history', { pid: app.pid, viewable: true })), 'still open after hash and pushState');
    await standin.queue('/login', [{ navigate: 'http://127.0.0.2:18080/elsewhere' }]);
    await x.waitForWindowHidden('history', { pid: app.pid, timeoutMs: 10000 });
    await app.stop();
  });

  test('carries the logged-out menu in the user language', async () => {
    for (const [lang, code] of [
      ['en_US.UTF-8', 'en'],
      ['ko_KR.UTF-8', 'ko'],
    ]) {
      const { app } = await startToLogin(lang);
      await waitFor(() => menuDump(app), { timeoutMs: 10000, what: 'the menu dump' });
      const table = JSON.parse(readFileSync(join(ROOT, 'pages', 'src', 'langs', `${code}.json`), 'utf8'));
      const shown = texts(menuDump(app));
      for (const key of ['DESKTOP_DIDI_INFO', 'DESKTOP_SETTINGS', 'DESKTOP_LOG_IN', 'DESKTOP_EXIT'])
        assert.ok(shown.includes(table.desktop[key]), `${lang}: ${key}`);
      assert.ok(shown.includes(table.common.HOME), `${lang}: HOME`);
      assert.ok(!shown.includes(table.common.LOGOUT), `${lang}: no log-out item while logged out`);
      await app.stop();
    }
  });

  test('a dark theme reaches every window and every page', async () => {
    const { app } = await startToLogin();
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 20000 });
    // Every local page hands the saved choice on once at its start; wait until all ten have.
    const handedOn = () => app.stderrLines().filter((t) => isCall(t, { origin: 'app://localhost', command: 'update_theme', admitted: true })).length;
    await waitFor(() => handedOn() >= 10, { timeoutMs: 20000, what: 'ten pages handing on their theme' });
    await standin.queue('/login', [{ invoke: 'update_theme', args: { theme: 'dark' }, id: 'dark' }]);
    const [result] = await standin.waitForReports({ kind: 'result', id: 'dark' }, { count: 1, timeoutMs: 15000 });
    assert.equal(result.ok, true, JSON.stringify(result));
    await waitFor(
      async () => {
        const windows = await x.listWindows({ pid: app.pid });
        return windows.length >= 11 && windows.every((w) => w.themeVariant === 'dark');
      },
      { timeoutMs: 10000, what: 'every window dark' },
    ).catch(async (error) => {
      const windows = await x.listWindows({ pid: app.pid });
      const calls = app.stderrLines().filter((t) => t.includes('update_theme'));
      throw new Error(`${error.message}: ${windows.map((w) => `${w.label}=${w.themeVariant}`).join(' ')}\n${calls.join('\n')}`);
    });
    await standin.queue('/login', [{ probe: true, id: 'probe' }]);
    const [probe] = await standin.waitForReports({ kind: 'result', id: 'probe' }, { count: 1, timeoutMs: 15000 });
    assert.equal(JSON.stringify(probe.value).includes('dark'), true, 'the page has color-theme="dark"');
    await app.stop();
  });

});
