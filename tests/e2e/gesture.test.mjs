// The copy gesture from another application: left Ctrl held, C pressed twice, typed with XTest while
// a client that ignores Ctrl+C has the focus. The text on the clipboard reaches the main window's
// page, and the clipboard is emptied a little later unless something newer was copied.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BINARY, cleanup, launchApp, makeTempDir, run, startProcess, startStandin, startXvfb, waitFor } from './lib/harness.mjs';

const LOGIN = '/login';
const TRANSLATE_PATH = '/?sl=auto&tl=auto&text=';
const LEFT_CTRL = '37';
const RIGHT_CTRL = '105';
const C = '54';

let x;
let standin;
let app;
let scratch;
let copies = 0;
let focusWindow;

function xenv() {
  return { ...process.env, DISPLAY: x.display };
}

async function clipboardText() {
  try {
    return (await run('xclip', ['-o', '-selection', 'clipboard'], { env: xenv(), timeoutMs: 5000 })).stdout;
  } catch {
    return null; // nothing on the clipboard
  }
}

/** Puts `text` on the clipboard: an xclip in the foreground owns it until someone else takes it. */
async function copy(text) {
  copies += 1;
  const file = join(scratch, `copy-${copies}.txt`);
  writeFileSync(file, text);
  startProcess('xclip', ['-quiet', '-selection', 'clipboard', '-i', file], { name: `xclip-${copies}`, env: xenv() });
  await waitFor(async () => (await clipboardText()) === text, { timeoutMs: 5000, what: `the clipboard holding ${text}` });
}

/**
 * Left Ctrl held (or right with `ctrl: RIGHT_CTRL`), C pressed twice `gapS` seconds apart. XTest keys
 * go to the focused window, and a focused web view would copy its own empty selection: a client that
 * ignores Ctrl+C takes the focus first (again, since each gesture brings the main window forward).
 */
async function gesture({ ctrl = LEFT_CTRL, gapS = 0.2 } = {}) {
  await run('xdotool', ['windowfocus', '--sync', focusWindow], { env: xenv() });
  await run('xdotool', ['keydown', ctrl, 'key', C, 'sleep', String(gapS), 'key', C, 'keyup', ctrl], { env: xenv() });
}

async function pageEvents(since) {
  const reports = await standin.reports({ channel: LOGIN, kind: 'event', since });
  return reports.sort((a, b) => a.n - b.n).map((r) => [r.name, r.payload]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  scratch = makeTempDir('tarova-gesture-');
  app = await launchApp({ binary: BINARY, display: x.display });
  // The stand-in's login page sits on the web origin, so the main window opens logged in.
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: 60000 });
  const since = await standin.mark();
  await standin.queue(LOGIN, ['onNavigateUrl', 'onTextTranslationRequest', 'onLogClick'].map((name) => ({ listen: name })));
  await standin.waitForReports({ channel: LOGIN, kind: 'result', op: 'listen', since }, { count: 3, timeoutMs: 20000 });
  const focus = startProcess('xmessage', ['-title', 'gesture-focus', 'keys land here'], { name: 'xmessage', env: xenv() });
  await focus.spawned;
  const { stdout } = await run('xdotool', ['search', '--sync', '--name', '^gesture-focus$'], { env: xenv() });
  focusWindow = stdout.trim().split('\n')[0];
});
after(cleanup);

describe('copy gesture', () => {
  test('the copied text reaches the main window, and the clipboard is emptied after', async () => {
    await copy('a b&c');
    const since = await standin.mark();
    await gesture();
    await standin.waitForReports({ channel: LOGIN, kind: 'event', since }, { count: 3, timeoutMs: 10000 });
    assert.deepEqual(await pageEvents(since), [
      ['onNavigateUrl', TRANSLATE_PATH],
      ['onTextTranslationRequest', 'a%20b%26c'],
      ['onLogClick', { ksc: 'desktop', area: 'sho.text' }],
    ]);
    await waitFor(async () => (await clipboardText()) === null, { timeoutMs: 3000, what: 'an empty clipboard' });
    // The page fetches the waiting text once.
    const fetched = await standin.mark();
    await standin.queue(LOGIN, [{ invoke: 'text_translation_ready', id: 'ready-1' }, { invoke: 'text_translation_ready', id: 'ready-2' }]);
    await standin.waitForReports({ channel: LOGIN, kind: 'result', id: 'ready-2', since: fetched }, { timeoutMs: 10000 });
    assert.deepEqual(await pageEvents(fetched), [['onTextTranslationRequest', 'a%20b%26c']]);
  });

  test('a text copied between the gesture and the clearing survives', async (t) => {
    // The clearing comes 400 ms after the read, which follows the second C press: a copy in place
    // well within that time of the gesture shows the clearing leaving a newer text alone. A machine
    // too busy to copy that fast cannot tell, and tries again.
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      const [first, second] = [`first-${attempt}`, `second-${attempt}`];
      await copy(first);
      const since = await standin.mark();
      await gesture();
      const pressed = Date.now();
      const [event] = await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onTextTranslationRequest', since }, { timeoutMs: 10000 });
      assert.equal(event.payload, first);
      if ((await clipboardText()) !== first) continue; // already emptied
      await copy(second);
      if (Date.now() - pressed > 300) continue;
      await sleep(1000);
      assert.equal(await clipboardText(), second);
      return;
    }
    t.skip('no copy landed within 300 ms of the gesture on this machine');
  });

  test('presses too far apart, or with right Ctrl, do nothing', async () => {
    await copy('kept');
    const since = await standin.mark();
    await gesture({ gapS: 0.7 });
    await gesture({ ctrl: RIGHT_CTRL });
    await sleep(1000);
    assert.deepEqual(await pageEvents(since), []);
    assert.equal(await clipboardText(), 'kept');
  });

  test('the setting "disabled" turns the gesture off, "Disabled" does not', async () => {
    const setting = async (value, id) => {
      const since = await standin.mark();
      const args = { path: 'tarova-didi-store.bin', key: 'globalShortCut', value };
      await standin.queue(LOGIN, [{ invoke: 'plugin:store|set', args, id }]);
      const [result] = await standin.waitForReports({ channel: LOGIN, kind: 'result', id, since }, { timeoutMs: 10000 });
      assert.equal(result.ok, true, JSON.stringify(result));
    };
    await setting('disabled', 'off');
    await copy('not for translation');
    let since = await standin.mark();
    await gesture();
    await sleep(1000);
    assert.deepEqual(await pageEvents(since), []);
    assert.equal(await clipboardText(), 'not for translation');

    await setting('Disabled', 'on');
    since = await standin.mark();
    await gesture();
    await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onLogClick', since }, { timeoutMs: 10000 });
    assert.deepEqual((await pageEvents(since))[1], ['onTextTranslationRequest', 'not%20for%20translation']);
  });
});

test('without the record extension the gesture is reported unavailable and the rest works', async () => {
  const bare = await startXvfb({ args: ['-extension', 'RECORD'] });
  const since = await standin.mark();
  const other = await launchApp({ binary: BINARY, display: bare.display });
  await other.waitForLine(/^=> the copy gesture is unavailable: the X server has no record extension$/, { stream: 'stderr', timeoutMs: 20000 });
  const envelopes = await standin.waitForEnvelopes({ since }, { count: 1, timeoutMs: 20000 });
  const messages = envelopes.flatMap((e) => e.items.map((item) => item.payload?.message?.formatted));
  assert.ok(messages.includes('[listen global event] KeyHookError(0)'), JSON.stringify(messages));
  await bare.waitForWindow('main', { pid: other.pid, timeoutMs: 60000 });
  await other.stop();
});
