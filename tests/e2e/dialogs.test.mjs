// The service page's dialogs in the real program: the account menu and the error dialog filled with
// the page's data, the popup and licence windows, and files saved through the save dialog, which
// the tests answer with the keyboard: those the page hands over and those its downloads bring.
// Addresses that the program hands to the user's browser reach a stand-in browser, which notes them.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BINARY, cleanup, launchApp, makeTempDir, startStandin, startXvfb, threadsOf, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { isCall } from './lib/trace_lines.mjs';

const WEB = 'http://127.0.0.2:18080';
const FOREIGN = 'http://127.0.0.5:18080';
const CHANNEL = '/login';

/** A desktop application `name` whose script appends each address it is given to a file; its reader. */
function noteTaker(home, name, schemes) {
  const opened = join(home, `opened-in-${name}.txt`);
  const script = join(home, `${name}.sh`);
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home, '.local', 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  const mimeTypes = schemes.map((scheme) => `x-scheme-handler/${scheme};`).join('');
  writeFileSync(join(applications, `${name}.desktop`), `[Desktop Entry]\nType=Application\nName=${name}\nExec=${script} %u\nMimeType=${mimeTypes}\n`);
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

/**
 * A home whose default web browser is a script that appends each address it is given to `opened`,
 * and whose mail and telephone handler one that appends its links to `mailed`.
 */
function homeWithBrowser() {
  const home = makeTempDir('tarova-home-');
  const opened = noteTaker(home, 'test-browser', ['http', 'https']);
  const mailed = noteTaker(home, 'test-mail', ['mailto', 'tel']);
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(
    join(home, '.config', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n' +
      'x-scheme-handler/mailto=test-mail.desktop\nx-scheme-handler/tel=test-mail.desktop\n',
  );
  return { home, opened, mailed };
}

let x;
let standin;
let app;
let address;
let browser;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  address = await inspectorAddress();
  browser = homeWithBrowser();
  app = await launchApp({ binary: BINARY, display: x.display, home: browser.home, env: inspectorEnv(address) });
  await standin.waitForReports({ kind: 'ready', channel: CHANNEL }, { count: 1, timeoutMs: 30000 });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
  // Hidden pages load after main's; a dialog's data sent before its page listens is not kept.
  for (const label of ['account', 'error'])
    await waitFor(
      () => app.stderrLines().some((t) => isCall(t, { label, origin: 'app://localhost', command: 'plugin:event|listen', admitted: true })),
      { what: `the ${label} page listening`, timeoutMs: 30000 },
    );
});
after(cleanup);

let steps = 0;
/** Runs one driver step in the service page in the main window; resolves with its report. */
async function step(body, { timeoutMs = 15000 } = {}) {
  const id = `step-${++steps}`;
  await standin.queue(CHANNEL, [{ ...body, id }]);
  const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs });
  return report;
}

async function invoke(cmd, args) {
  const report = await step({ invoke: cmd, args });
  assert.equal(report.ok, true, JSON.stringify(report));
  assert.equal(report.value, null);
  return report;
}

async function nextEvent(name, since) {
  const [report] = await standin.waitForReports({ kind: 'event', name, since }, { count: 1, timeoutMs: 15000 });
  return report.payload;
}

const find = (label, options = {}) => x.findWindow(label, { pid: app.pid, ...options });

const EN = JSON.parse(readFileSync(join(import.meta.dirname, '..', '..', 'pages', 'src', 'langs', 'en.json'), 'utf8'));

/** The error dialog is up, saying the file could not be saved; its button hides it. */
async function expectNotSavedDialog() {
  await x.waitForWindow('error', { pid: app.pid, timeoutMs: 20000 });
  const page = await inspectPage(address, 'app://localhost/error');
  const shown = `JSON.stringify([document.querySelector('h1').textContent, document.querySelector('p')?.textContent ?? null,
    document.querySelector('button').textContent])`;
  await waitFor(async () => (await page.evaluate(shown)) === JSON.stringify([EN.desktop.DESKTOP_FILE_NOT_SAVED, null, EN.common.OK]), {
    what: 'the not-saved message in the error dialog',
  });
  await page.evaluate(`document.querySelector('button').click()`);
  await x.waitForWindowHidden('error', { pid: app.pid });
  page.close();
}
const centre = (w) => ({ x: w.x + w.width / 2, y: w.y + w.height / 2 });

function assertCentredOverMain(window, main) {
  const [a, b] = [centre(window), centre(main)];
  assert.ok(Math.abs(a.x - b.x) <= 1 && Math.abs(a.y - b.y) <= 1, `${JSON.stringify(window)} over ${JSON.stringify(main)}`);
}

describe('the account menu and the error dialog', () => {
  test('the account menu shows the page\'s data over the main window and hides after an entry', async () => {
    await step({ listen: 'onAccountMenuSelect' });
    await invoke('gnb_account_open', { name: 'Kim Minji', email: 'minji@example.com', theme: 'dark', isNew: true });
    const account = await x.waitForWindow('account', { pid: app.pid });
    assertCentredOverMain(account, await find('main', { viewable: true }));
    const page = await inspectPage(address, 'app://localhost/account');
    await waitFor(
      () =>
        page.evaluate(`document.querySelector('h1').textContent === 'Kim Minji' &&
          document.querySelector('p').textContent === 'minji@example.com' &&
          !!document.querySelector('[data-entry="notice"] [data-new-dot]') &&
          document.querySelector('[data-theme="dark"]').getAttribute('aria-pressed') === 'true'`),
      { what: 'the account data in the menu' },
    );

    // Closed from its title bar it is hidden, and its page is kept.
    await x.closeWindow('account');
    await x.waitForWindowHidden('account', { pid: app.pid });
    await invoke('gnb_account_open', { name: 'Kim Minji', email: 'minji@example.com', theme: 'light', isNew: false });
    await x.waitForWindow('account', { pid: app.pid });
    await waitFor(() => page.evaluate(`!document.querySelector('[data-new-dot]')`), { what: 'the new data' });

    const before = await standin.mark();
    await page.evaluate(`document.querySelector('[data-entry="logout"]').click()`);
    assert.deepEqual(await nextEvent('onAccountMenuSelect', before), { type: 'logout' });
    await x.waitForWindowHidden('account', { pid: app.pid });
    page.close();
  });

  test('the error dialog shows the message as text, replaced by the next, and hides on its button', async () => {
    await invoke('error_open', { title: 'Saving failed', body: 'Try again <br/> later.', buttonLabel: 'Close' });
    const error = await x.waitForWindow('error', { pid: app.pid });
    assertCentredOverMain(error, await find('main', { viewable: true }));
    const page = await inspectPage(address, 'app://localhost/error');
    const shown = `JSON.stringify([document.querySelector('h1').textContent, document.querySelector('p')?.textContent ?? null,
      document.querySelector('button').textContent, document.querySelector('button').dataset.variant])`;
    await waitFor(async () => (await page.evaluate(shown)) === JSON.stringify(['Saving failed', 'Try again <br/> later.', 'Close', 'filled']), {
      what: 'the message in the dialog',
    });

    await invoke('error_open', { title: 'No connection', body: '', buttonLabel: 'OK' });
    await waitFor(async () => (await page.evaluate(shown)) === JSON.stringify(['No connection', null, 'OK', 'outlined']), {
      what: 'the second message',
    });
    await page.evaluate(`document.querySelector('button').click()`);
    await x.waitForWindowHidden('error', { pid: app.pid });

    await invoke('error_open', { title: 'Again', body: 'x', buttonLabel: 'OK' });
    await x.waitForWindow('error', { pid: app.pid });
    await x.closeWindow('error');
    await x.waitForWindowHidden('error', { pid: app.pid });
    page.close();
  });
});

describe('links the page hands to the desktop', () => {
  test('mail and telephone links reach the desktop\'s handler of their scheme; other schemes reach nothing', async () => {
    const since = await standin.mark();
    await invoke('browser_open', { url: 'mailto:help@example.test?subject=Hi' });
    await invoke('browser_open', { url: 'tel:+82-2-1234-5678' });
    await waitFor(() => browser.mailed().length === 2, { what: 'both links at the mail handler', timeoutMs: 20000 });
    assert.deepEqual(browser.mailed().sort(), ['mailto:help@example.test?subject=Hi', 'tel:+82-2-1234-5678']);

    // Refused, then a link that is handed over: once that one is there, the refused one would be too.
    await invoke('browser_open', { url: 'sms:+821012345678' });
    await invoke('browser_open', { url: 'mailto:after@example.test' });
    await waitFor(() => browser.mailed().includes('mailto:after@example.test'), { what: 'the later link', timeoutMs: 20000 });
    assert.equal(browser.mailed().length, 3);
    assert.ok(!browser.opened().some((url) => url.startsWith('sms:') || url.startsWith('mailto:') || url.startsWith('tel:')), JSON.stringify(browser.opened()));
    const reported = async () =>
      (await standin.envelopes({ since }))
        .flatMap((e) => e.items)
        .map((item) => item.payload?.message?.formatted)
        .filter((m) => typeof m === 'string' && m.startsWith('open_browser error'));
    await waitFor(async () => (await reported()).length > 0, { what: 'the refusal reported', timeoutMs: 20000 });
    assert.deepEqual(await reported(), ['open_browser error => sms:+821012345678 (not a web address)']);
  });
});

describe('the popup and licence windows', () => {
  const popupGone = () => waitFor(async () => !(await find('popup')), { what: 'no popup window' });

  test('a popup of the web origin runs the caller\'s script in every page it loads; the next call closes it', async () => {
    const since = await standin.mark();
    await invoke('window_open', { url: '/notice', title: 'T', width: 320, height: 240, script: "document.title = 'X'" });
    const popup = await x.waitForWindow('popup', { pid: app.pid, timeoutMs: 20000 });
    assert.equal(popup.title, 'T');
    assert.equal(popup.width, 320);
    assert.equal(popup.height, 240);
    assert.ok(popup.netWmState.includes('_NET_WM_STATE_SKIP_TASKBAR'), JSON.stringify(popup.netWmState));
    const [request] = await standin.waitForRequests({ host: 'web', path: '/notice', since });
    assert.ok(request);
    // The script is the page's load handler, in the first page and after a navigation.
    const titleIn = async (channel) => {
      await standin.waitForReports({ kind: 'ready', channel, since }, { count: 1, timeoutMs: 20000 });
      const id = `title-${channel}`;
      await standin.queue(channel, [{ eval: 'document.title', id }]);
      const [report] = await standin.waitForReports({ id }, { count: 1, timeoutMs: 15000 });
      return report.value;
    };
    assert.equal(await titleIn('/notice'), 'X');
    await standin.queue('/notice', [{ navigate: `${WEB}/elsewhere` }]);
    assert.equal(await titleIn('/elsewhere'), 'X');

    await invoke('window_open', { url: '/notice', title: 'T', width: 320, height: 240, script: '' });
    await popupGone();
  });

  test('the licence window lists the linked libraries; either command closes it', async () => {
    await invoke('license_open', { os: 'win' });
    const licence = await x.waitForWindow('popup', { pid: app.pid, timeoutMs: 20000 });
    assert.ok(!licence.title, 'an empty title');
    assert.equal(licence.width, 800);
    assert.equal(licence.height, 600);
    const page = await inspectPage(address, 'app://localhost/win_1.2.1.html');
    const text = await waitFor(() => page.evaluate('document.body && document.body.innerText'), { what: 'the notice text' });
    for (const name of ['react', 'WebKitGTK', 'GTK', 'libsodium', 'JSON for Modern C++']) assert.ok(text.includes(name), name);
    page.close();
    await invoke('window_open', { url: '', title: 'T', width: 320, height: 240, script: '' });
    await popupGone();
  });

  test('a popup of a query or a fragment opens the web origin\'s first page with it', async () => {
    for (const [url, channel] of [['?channel=by-query', 'by-query'], ['#top', '/']]) {
      const since = await standin.mark();
      await invoke('window_open', { url, title: 'Q', width: 320, height: 240, script: '' });
      await x.waitForWindow('popup', { pid: app.pid, timeoutMs: 20000 });
      await standin.waitForReports({ kind: 'ready', channel, since }, { count: 1, timeoutMs: 20000 });
      await invoke('window_open', { url: '', title: 'Q', width: 320, height: 240, script: '' });
      await popupGone();
    }
  });

  test('a popup address that would leave the web origin opens nothing', async () => {
    const since = await standin.mark();
    for (const url of ['@127.0.0.5:18080/x', '.evil.example/x', '//127.0.0.5:18080/x', '/\\127.0.0.5:18080/x', 'x'])
      await invoke('window_open', { url, title: 'T', width: 320, height: 240, script: '' });
    // A popup of the web origin asked for next is built after any of theirs: it shows only when
    // none of them opened (one that had would be closed by this call, or would stand in its way).
    await invoke('window_open', { url: '/after-refused', title: 'After', width: 320, height: 240, script: '' });
    const popup = await x.waitForWindow('popup', { pid: app.pid, timeoutMs: 20000 });
    assert.equal(popup.title, 'After');
    assert.deepEqual(await standin.requests({ host: 'foreign', since }), []);
    await invoke('window_open', { url: '', title: 'T', width: 320, height: 240, script: '' });
    await popupGone();
  });

  test('a popup stays on the web origin: a document of another origin opens in the browser instead', async () => {
    const since = await standin.mark();
    await invoke('window_open', { url: '/stay', title: 'T', width: 320, height: 240, script: "document.title = 'X'" });
    await x.waitForWindow('popup', { pid: app.pid, timeoutMs: 20000 });
    await standin.waitForReports({ kind: 'ready', channel: '/stay', since }, { count: 1, timeoutMs: 20000 });
    // The page's poll for steps that was open when a navigation began is broken off with it, and a
    // step the stand-in hands to that poll is lost: ask again until the page's next poll takes one.
    const where = async () => {
      for (let attempt = 1; ; attempt++) {
        const id = `where-${attempt}-${Math.random()}`;
        await standin.queue('/stay', [{ eval: 'location.href', id }]);
        try {
          return (await standin.waitForReports({ id }, { count: 1, timeoutMs: 5000 }))[0].value;
        } catch (error) {
          if (attempt === 4) throw error;
        }
      }
    };

    // A later navigation, by the page or by the caller's script.
    const away = `${FOREIGN}/away?channel=away`;
    await standin.queue('/stay', [{ navigate: away }]);
    await waitFor(() => browser.opened().includes(away), { what: 'the foreign page in the browser' });
    assert.equal(await where(), `${WEB}/stay`);
    assert.equal((await find('popup', { viewable: true }))?.title, 'T');
    assert.deepEqual(await standin.reports({ kind: 'ready', channel: 'away', since }), []);
    await invoke('window_open', { url: '', title: 'T', width: 320, height: 240, script: '' });
    await popupGone();

    // The first page: an address of the web origin that redirects off it.
    const landed = `${FOREIGN}/landed?channel=landed`;
    await standin.setPage({ host: 'web', path: '/bounce', body: '', status: 302, headers: { Location: landed } });
    await invoke('window_open', { url: '/bounce', title: 'T', width: 320, height: 240, script: '' });
    await waitFor(() => browser.opened().includes(landed), { what: 'the redirect target in the browser' });
    assert.ok(await find('popup'), 'the popup is still there');
    assert.deepEqual(await standin.reports({ kind: 'ready', channel: 'landed', since }), []);
    await invoke('window_open', { url: '', title: 'T', width: 320, height: 240, script: '' });
    await popupGone();
    await standin.setPage({ host: 'web', path: '/bounce', body: null });
  });
});

describe('saving a file', () => {
  const DIALOG = 'GtkFileChooserDialog';
  // The number of futex(2), which a thread asleep on a lock or a condition is blocked in.
  const FUTEX_SYSCALL = { x64: 202, arm64: 98 }[process.arch];

  /** Types `path` into the save dialog's name field, then accepts it, or cancels with `cancel`. */
  async function answerDialog(path, { cancel = false } = {}) {
    const dialog = await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 20000 });
    // The chooser fills its lists first; keys typed before that may be lost.
    await x.waitForSteadyPicture(dialog);
    await x.focusWindow(dialog);
    await x.key('ctrl+a');
    await x.type(path, { delayMs: 20 });
    // The name is taken once it is drawn.
    await x.waitForSteadyPicture(dialog);
    await x.key(cancel ? 'Escape' : 'Return');
    await x.waitForWindowHidden(DIALOG, { pid: app.pid });
  }

  const folder = () => {
    const dir = makeTempDir('tarova-saved-');
    mkdirSync(dir, { recursive: true });
    return dir;
  };

  async function saveFileMessages(since) {
    const envelopes = await standin.envelopes({ since });
    return envelopes
      .flatMap((e) => e.items)
      .map((item) => item.payload?.message?.formatted)
      .filter((m) => typeof m === 'string' && m.startsWith('[save_file] '));
  }

  test('the chosen file holds exactly the bytes sent', async () => {
    const dir = folder();
    const target = join(dir, 'saved.bin');
    const bytes = Buffer.concat([Buffer.from(Array.from({ length: 256 }, (_, i) => i)), randomBytes(200000)]);
    const since = await standin.mark();
    await invoke('save_file', { filename: 'proposed.bin', data: bytes.toString('base64') });
    await answerDialog(target);
    await waitFor(() => existsSync(target), { timeoutMs: 15000, what: 'the saved file' });
    assert.ok(readFileSync(target).equals(bytes), 'the same bytes');
    assert.deepEqual(readdirSync(dir), ['saved.bin'], 'no temporary file left');
    assert.deepEqual(await saveFileMessages(since), []);
  });

  test('a cancelled dialog writes nothing and reports nothing', async () => {
    const dir = folder();
    const since = await standin.mark();
    await invoke('save_file', { filename: 'never.bin', data: 'Zm9v' });
    // Pointed at a file of the folder, then cancelled.
    await answerDialog(join(dir, 'never.bin'), { cancel: true });
    // A save accepted after it, into the same folder, is written after anything the cancelled one
    // would have written: its writer starts only once its own dialog is answered.
    const later = join(dir, 'later.bin');
    await invoke('save_file', { filename: 'later.bin', data: 'YmFy' });
    await answerDialog(later);
    await waitFor(() => existsSync(later), { timeoutMs: 15000, what: 'the later save written' });
    assert.deepEqual(readdirSync(dir), ['later.bin']);
    assert.deepEqual(await saveFileMessages(since), []);
  });

  test('while the dialog is open the other windows take clicks and keys', async () => {
    await invoke('save_file', { filename: 'open.bin', data: 'Zm9v' });
    const dialog = await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 20000 });
    assert.equal(dialog.transientFor, null, 'owned by no window');
    assert.ok(!dialog.netWmState.includes('_NET_WM_STATE_MODAL'), JSON.stringify(dialog.netWmState));
    const main = await find('main', { viewable: true });
    await step({ eval: "window.__keys = ''; addEventListener('keydown', (e) => { window.__keys += e.key; }); 'ready'" });
    await x.focusWindow(main.id);
    await x.click({ x: main.x + 200, y: main.y + 200 });
    await x.type('ok', { delayMs: 50 });
    await waitFor(async () => (await step({ eval: 'window.__keys' })).value === 'ok', { what: 'the keys typed into main' });
    // Closed from its title bar: the keys now go to main.
    await x.closeWindow(dialog.id);
    await x.waitForWindowHidden(DIALOG, { pid: app.pid });
  });

  test('a large file brings the dialog up while its text is decoded, and its bytes are saved', async () => {
    const dir = folder();
    const target = join(dir, 'large.bin');
    // Large enough that decoding takes a while, small enough for a machine that runs several
    // test files at once.
    const size = 12 * 1024 * 1024;
    const pattern = (i) => (i * 7 + (i >> 13)) & 255;
    // Made in the page, as the service's page makes its files: the test's own transfer stays out.
    // Not awaited by the step, which would time out on a slow machine; its times are read after.
    await step({
      eval: `void (async () => {
        const bytes = new Uint8Array(${size});
        for (let i = 0; i < bytes.length; i += 1) bytes[i] = (${pattern.toString()})(i);
        const url = await new Promise((resolve) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.readAsDataURL(new Blob([bytes])); });
        const data = url.slice(url.indexOf(',') + 1);
        const start = Date.now();
        window.__saveStart = start;
        await window.__DIDI__.core.invoke('save_file', { filename: 'large.bin', data });
        window.__saved = { start, answered: Date.now() };
      })()`,
    });
    await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 120000 });
    const shown = Date.now();
    // A page still busy making its file answers no step: such a step counts as "not yet".
    const answered = async () => (await step({ eval: 'window.__saved ?? null' }).catch(() => null))?.value;
    const times = await waitFor(answered, { timeoutMs: 120000, what: 'the answer' });
    console.log(`# ${size >> 20} MiB save: answered after ${times.answered - times.start} ms, dialog seen after ${shown - times.start} ms`);
    await answerDialog(target);
    await waitFor(() => existsSync(target) && statSync(target).size === size, { timeoutMs: 60000, what: 'the saved file' });
    const saved = readFileSync(target);
    let first = -1;
    for (let i = 0; i < size && first < 0; i += 1) if (saved[i] !== pattern(i)) first = i;
    assert.equal(first, -1, 'the same bytes');
  });

  test('a large file\'s dialog is up and answered while the page still holds its bytes, which are saved once sent', async () => {
    const dir = folder();
    const target = join(dir, 'held.bin');
    const size = 6 * 1024 * 1024;
    const pattern = (i) => (i * 13 + (i >> 11)) & 255;
    // The page holds itself (and so the call's bytes) until the test serves "go" here.
    await standin.setPage({ host: 'web', path: '/hold', body: 'wait', contentType: 'text/plain' });
    const since = await standin.mark();
    await step({
      eval: `void (async () => {
        const bytes = new Uint8Array(${size});
        for (let i = 0; i < bytes.length; i += 1) bytes[i] = (${pattern.toString()})(i);
        const url = await new Promise((resolve) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.readAsDataURL(new Blob([bytes])); });
        const saving = window.__DIDI__.core.invoke('save_file', { filename: 'held.bin', data: url.slice(url.indexOf(',') + 1) });
        for (;;) {
          const x = new XMLHttpRequest();
          x.open('GET', '/hold', false);
          x.send();
          if (x.responseText === 'go') break;
          const until = Date.now() + 50;
          while (Date.now() < until);
        }
        await saving;
        window.__heldSaved = true;
      })()`,
    });
    const release = () => standin.setPage({ host: 'web', path: '/hold', body: 'go', contentType: 'text/plain' });
    try {
      await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 120000 });
      // The page is holding: what it has not sent cannot have arrived.
      await standin.waitForRequests({ host: 'web', path: '/hold', since }, { count: 1, timeoutMs: 30000 });
      // The file is written on a thread that the answer to the dialog starts, one of the program's own:
      // they keep the main thread's name, where the toolkit's and the engine's threads are named.
      const before = threadsOf(app.pid);
      const own = before.find((t) => t.tid === app.pid).name;
      const earlier = new Set(before.map((t) => t.tid));
      await answerDialog(target);
      // Barrier: the writer asleep in its wait for the bytes. Nothing on the main loop comes after a
      // thread's write, but the writer waits only at the point where it writes a file whose bytes are
      // here; had it not waited, it would have written the file and ended instead.
      await waitFor(
        () => {
          if (existsSync(target)) return true;
          const started = threadsOf(app.pid).filter((t) => !earlier.has(t.tid) && t.name === own);
          return started.length > 0 && started.every((t) => t.state === 'S' && t.syscall === FUTEX_SYSCALL);
        },
        { timeoutMs: 30000, what: 'the file written, or its writer waiting for the bytes' },
      );
      assert.equal(existsSync(target), false, 'nothing written before the bytes have come');
    } finally {
      // A page that held on would take no later step.
      await release();
    }
    await waitFor(() => existsSync(target) && statSync(target).size === size, { timeoutMs: 60000, what: 'the saved file' });
    const saved = readFileSync(target);
    let first = -1;
    for (let i = 0; i < size && first < 0; i += 1) if (saved[i] !== pattern(i)) first = i;
    assert.equal(first, -1, 'the same bytes');
    await waitFor(async () => (await step({ eval: 'window.__heldSaved === true' }).catch(() => null))?.value, { what: 'the call answered' });
    await standin.setPage({ host: 'web', path: '/hold', body: null });
  });

  test('text that is not strict Base64 writes nothing, is reported and is shown in the error dialog', async () => {
    const dir = folder();
    const target = join(dir, 'broken.bin');
    const since = await standin.mark();
    await invoke('save_file', { filename: 'broken.bin', data: 'Zm9v\nYmFy' });
    await answerDialog(target);
    await standin.waitForEnvelopes({ since }, { count: 1, timeoutMs: 20000 });
    assert.deepEqual(await saveFileMessages(since), ['[save_file] Failed to decode base64: the length 9 is not a multiple of four']);
    assert.equal(existsSync(target), false);
    await expectNotSavedDialog();
  });

  test('a file that cannot be written where the user chose is shown in the error dialog', async () => {
    const since = await standin.mark();
    await invoke('save_file', { filename: 'proposed.bin', data: 'Zm9v' });
    // No file can be made there, whoever runs the program.
    await answerDialog('/proc/saved.bin');
    await standin.waitForEnvelopes({ since }, { count: 1, timeoutMs: 20000 });
    assert.match((await saveFileMessages(since))[0] ?? '', /^\[save_file\] Failed to create file: /);
    await expectNotSavedDialog();
  });
});

describe('downloads', () => {
  const DIALOG = 'GtkFileChooserDialog';
  const ATTACHMENT = (name) => ({ 'Content-Disposition': `attachment; filename="${name}"` });
  const folder = () => makeTempDir('tarova-downloads-');
  const downloadLines = (mark) => app.stderrLines().slice(mark).filter((l) => l.startsWith('=> download in '));

  /**
   * A driver step that follows a link to `url`, as a user's click on it does. The click comes once
   * the step's report is out: a navigation stops the page's requests under way.
   */
  const clickStep = (url) => ({
    eval: `(() => { const a = document.createElement('a'); a.href = ${JSON.stringify(url)}; document.body.append(a); setTimeout(() => a.click(), 500); return true; })()`,
  });
  /** The service page in main follows a link to `url`. */
  const follow = (url) => step(clickStep(url));

  /** Types `path` into the save dialog; with replace, also answers the question whether to replace it. */
  async function saveAs(path, { replace = false } = {}) {
    const dialog = await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 20000 });
    await x.waitForSteadyPicture(dialog);
    await x.focusWindow(dialog);
    await x.key('ctrl+a');
    await x.type(path, { delayMs: 20 });
    await x.waitForSteadyPicture(dialog);
    await x.key('Return');
    if (replace) {
      const question = await waitFor(
        async () => (await x.listWindows({ pid: app.pid, all: true })).find((w) => w.viewable && w.transientFor && w.label !== DIALOG && w.id !== dialog.id),
        { what: 'the question whether to replace the file', timeoutMs: 15000 },
      );
      await x.waitForSteadyPicture(question);
      await x.focusWindow(question);
      await x.key('Return');
    }
    await x.waitForWindowHidden(DIALOG, { pid: app.pid });
  }

  async function cancelDialog() {
    const dialog = await x.waitForWindow(DIALOG, { pid: app.pid, timeoutMs: 20000 });
    await x.waitForSteadyPicture(dialog);
    await x.focusWindow(dialog);
    await x.key('Escape');
    await x.waitForWindowHidden(DIALOG, { pid: app.pid });
  }

  test('a page of another origin downloads nothing: no file appears and an existing one is untouched', async () => {
    const thesis = join(app.home, 'thesis.docx');
    writeFileSync(thesis, 'the only copy');
    await standin.setPage({ host: 'foreign', path: '/thesis.docx', body: 'replaced', contentType: 'application/octet-stream', headers: ATTACHMENT('thesis.docx') });
    // What the engine would have saved lands in the home folder (or its Downloads folder).
    const visible = () => readdirSync(app.home).filter((name) => !name.startsWith('.')).sort();
    const before = visible();
    const mark = app.stderrLines().length;
    // A name that exists: left to itself, the engine deleted the file of that name.
    const steps = JSON.stringify([clickStep('/thesis.docx')]);
    const url = `${FOREIGN}/downloads?channel=foreign-downloads&steps=${encodeURIComponent(steps)}`;
    await invoke('website_translation_create', { url, isOriginal: true, script: '', position: { x: 0, y: 1, width: 400, height: 300 } });
    await waitFor(() => downloadLines(mark).some((l) => l.startsWith('=> download in original refused: http://127.0.0.5:18080')), {
      what: 'the download refused',
      timeoutMs: 30000,
    });
    // The refusal and a dialog would be one step of the main loop, where commands run too: one
    // answered after it comes after its windows.
    assert.equal((await step({ invoke: 'is_logged_in' })).ok, true);
    assert.equal(await x.findWindow(DIALOG, { pid: app.pid }), null, 'no dialog');
    assert.equal(readFileSync(thesis, 'utf8'), 'the only copy');
    assert.deepEqual(visible(), before);
    assert.equal(existsSync(join(app.home, 'Downloads')), false);
    await invoke('website_translation_destroy', {});
    await waitFor(async () => !(await find('original')), { what: 'original gone', timeoutMs: 20000 });
  });

  test('a download that cannot be saved where the user chose is shown in the error dialog', async () => {
    await standin.setPage({ host: 'web', path: '/files/nowhere.docx', body: 'x'.repeat(1000), contentType: 'application/octet-stream', headers: ATTACHMENT('nowhere.docx') });
    const mark = app.stderrLines().length;
    await follow('/files/nowhere.docx');
    // No file can be made there, whoever runs the program.
    await saveAs('/proc/nowhere.docx');
    await waitFor(() => downloadLines(mark).some((l) => l.startsWith('=> download in main not saved: ')), { what: 'the download not saved', timeoutMs: 20000 });
    await expectNotSavedDialog();
  });

  test('the service page\'s download is saved where the user chooses, and replaces a file only once complete', async () => {
    const dir = folder();
    const target = join(dir, 'report.docx');
    writeFileSync(target, 'the old report');
    const bytes = randomBytes(150000).toString('base64');
    await standin.setPage({ host: 'web', path: '/files/report.docx', body: bytes, contentType: 'application/octet-stream', headers: ATTACHMENT('report.docx') });

    // Cancelled: nothing changes.
    await follow('/files/report.docx');
    await cancelDialog();

    // A new name: the exact bytes, and nothing beside them. Saved after the cancelled one, it is
    // also the barrier for that one: nothing of it is left once this one is complete.
    const fresh = join(dir, 'fresh.docx');
    await follow('/files/report.docx');
    await saveAs(fresh);
    await waitFor(() => existsSync(fresh) && readFileSync(fresh, 'utf8') === bytes, { what: 'the downloaded file', timeoutMs: 20000 });
    assert.equal(readFileSync(target, 'utf8'), 'the old report');
    assert.deepEqual(readdirSync(dir).sort(), ['fresh.docx', 'report.docx']);

    // The existing name, after the dialog's question: replaced as a whole.
    await follow('/files/report.docx');
    await saveAs(target, { replace: true });
    await waitFor(() => readFileSync(target, 'utf8') === bytes, { what: 'the replaced file', timeoutMs: 20000 });
    assert.deepEqual(readdirSync(dir).sort(), ['fresh.docx', 'report.docx']);
  });
});
