// The copy gesture from another application: left Ctrl held, C pressed twice, typed with XTest while
// a client that ignores Ctrl+C has the focus. The text on the clipboard reaches the main window's
// page, and the clipboard is emptied a little later unless something newer was copied.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BINARY, BUILD, cleanup, launchApp, run, startProcess, startStandin, startXvfb, waitFor } from './lib/harness.mjs';

const LOGIN = '/login';
const TRANSLATE_PATH = '/?sl=auto&tl=auto&text=';
const LEFT_CTRL = '37';
const RIGHT_CTRL = '105';
const C = '54';

let x;
let standin;
let app;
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

/**
 * Puts `text` on the clipboard as a copying application does: tests/probe/clipboard_owner owns it,
 * prints "request" for each read and "cleared" (and ends) when the clipboard is taken from it.
 */
async function copy(text) {
  copies += 1;
  const owner = startProcess(join(BUILD, 'bin', 'clipboard_owner'), [text], { name: `owner-${copies}`, env: xenv() });
  await owner.waitForLine(/^owned$/, { timeoutMs: 5000 });
  return owner;
}

/**
 * Left Ctrl held (or right with `ctrl: RIGHT_CTRL`), C pressed twice `gapS` seconds apart. XTest keys
 * go to the focused window, and a focused web view would copy its own empty selection: a client that
 * ignores Ctrl+C takes the focus first (again, since each gesture brings the main window forward).
 * The program times the presses when it takes them in, so a busy machine can stretch or shrink the
 * gap by a few hundred milliseconds: a gesture meant to count is quick, one meant not to is slow.
 */
async function gesture({ ctrl = LEFT_CTRL, gapS = 0.1 } = {}) {
  await run('xdotool', ['windowfocus', '--sync', focusWindow], { env: xenv() });
  await run('xdotool', ['keydown', ctrl, 'key', C, 'sleep', String(gapS), 'key', C, 'keyup', ctrl], { env: xenv() });
}

async function pageEvents(since) {
  const reports = await standin.reports({ channel: LOGIN, kind: 'event', since });
  return reports.sort((a, b) => a.n - b.n).map((r) => [r.name, r.payload]);
}

before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  app = await launchApp({ binary: BINARY, display: x.display });
  // The stand-in's login page sits on the web origin, so the main window opens logged in.
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: 60000 });
  const since = await standin.mark();
  await standin.queue(LOGIN, ['onNavigateUrl', 'onTextTranslationRequest', 'onLogClick'].map((name) => ({ listen: name })));
  await standin.waitForReports({ channel: LOGIN, kind: 'result', op: 'listen', since }, { count: 3, timeoutMs: 20000 });
  const focus = startProcess('xmessage', ['-title', 'gesture-focus', 'keys land here'], { name: 'xmessage', env: xenv() });
  await focus.spawned;
  focusWindow = (await x.waitForOtherWindow({ title: 'gesture-focus' }, { timeoutMs: 20000 })).id;
});
after(cleanup);

describe('copy gesture', () => {
  test('the copied text reaches the main window, and the clipboard is emptied after', async () => {
    const copied = await copy('a b&c');
    const since = await standin.mark();
    await gesture();
    await standin.waitForReports({ channel: LOGIN, kind: 'event', since }, { count: 3, timeoutMs: 10000 });
    assert.deepEqual(await pageEvents(since), [
      ['onNavigateUrl', TRANSLATE_PATH],
      ['onTextTranslationRequest', 'a%20b%26c'],
      ['onLogClick', { ksc: 'desktop', area: 'sho.text' }],
    ]);
    await copied.waitForLine(/^cleared$/, { timeoutMs: 3000 });
    assert.equal(await clipboardText(), null);
    // The page fetches the waiting text once.
    const fetched = await standin.mark();
    await standin.queue(LOGIN, [{ invoke: 'text_translation_ready', id: 'ready-1' }, { invoke: 'text_translation_ready', id: 'ready-2' }]);
    await standin.waitForReports({ channel: LOGIN, kind: 'result', id: 'ready-2', since: fetched }, { timeoutMs: 10000 });
    assert.deepEqual(await pageEvents(fetched), [['onTextTranslationRequest', 'a%20b%26c']]);
  });

  test('a copy made between the gesture and the clearing survives, even of the same text', async () => {
    // The clearing reads the clipboard back 400 ms after the gesture; a copying application of the
    // test's own tells that the read came to the newer copy, and whether the copy was taken away.
    for (const newer of ['another text', 'the same text']) {
      const text = newer === 'the same text' ? newer : 'the first text';
      // The clearing comes at least 400 ms after the gesture's last key. A newer copy owned sooner
      // than that came before it, and the clearing must read it back and leave it; on a busy
      // machine the copy can come later, and such an attempt, which shows nothing, is made again.
      let newerCopy;
      for (let attempt = 1; !newerCopy; attempt += 1) {
        await copy(text);
        const since = await standin.mark();
        await gesture();
        const keysSent = Date.now();
        const [event] = await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onTextTranslationRequest', since }, { timeoutMs: 10000 });
        assert.equal(event.payload, encodeURIComponent(text));
        const candidate = await copy(newer);
        if (Date.now() - keysSent < 350 || candidate.stdoutLines().includes('request')) {
          newerCopy = candidate;
          await waitFor(() => newerCopy.stdoutLines().includes('request'), { timeoutMs: 5000, what: `the clearing reading ${newer} back` });
        } else {
          assert.ok(attempt < 8, 'the newer copy never came within 350 ms of the gesture in eight attempts');
          await candidate.stop();
        }
      }
      assert.equal(await clipboardText(), newer);
      // The next gesture reads the clipboard after the clearing has decided: it finds the newer
      // copy only if that was left. Its own clearing then takes it, as it should.
      const next = await standin.mark();
      await gesture();
      const [again] = await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onTextTranslationRequest', since: next }, { timeoutMs: 10000 });
      assert.equal(again.payload, encodeURIComponent(newer), `${newer}: the newer copy was taken away`);
      await newerCopy.waitForLine(/^cleared$/, { timeoutMs: 5000 });
    }
  });

  test('presses too far apart, or with right Ctrl, do nothing', async () => {
    const kept = await copy('kept');
    const since = await standin.mark();
    await gesture({ gapS: 1.2 });
    await gesture({ ctrl: RIGHT_CTRL });
    assert.equal(await clipboardText(), 'kept');
    // A gesture that counts, made after them, is handled after them: its events are the only ones.
    const counted = await standin.mark();
    await gesture();
    await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onLogClick', since: counted }, { timeoutMs: 10000 });
    const events = await pageEvents(since);
    assert.deepEqual(events, await pageEvents(counted));
    assert.deepEqual(events[1], ['onTextTranslationRequest', 'kept'], 'the text left on the clipboard');
    await kept.waitForLine(/^cleared$/, { timeoutMs: 5000 });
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
    const off = await standin.mark();
    await gesture();
    assert.equal(await clipboardText(), 'not for translation');

    // The gesture turned on again is handled after the one before: its events are the only ones.
    await setting('Disabled', 'on');
    const since = await standin.mark();
    await gesture();
    await standin.waitForReports({ channel: LOGIN, kind: 'event', name: 'onLogClick', since }, { timeoutMs: 10000 });
    assert.deepEqual((await pageEvents(since))[1], ['onTextTranslationRequest', 'not%20for%20translation']);
    assert.deepEqual(await pageEvents(off), await pageEvents(since), 'nothing from the gesture while disabled');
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
