// The user's language reaches the start-up line; settings a page writes reach the native side; a
// locale that is not UTF-8 and files that are not files do not stop the program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, launchApp, makeTempDir, startXvfb } from './lib/harness.mjs';
import { callPattern } from './lib/trace_lines.mjs';

let x;
before(async () => {
  x = await startXvfb();
});
after(cleanup);

test('starts in each of the seven languages and prints its locale', async () => {
  const cases = [
    ['ko_KR.UTF-8', 'ko-KR'],
    ['en_US.UTF-8', 'en-US'],
    ['ja_JP.UTF-8', 'ja-JP'],
    ['zh_CN.UTF-8', 'zh-CN'],
    ['zh_TW.UTF-8', 'zh-TW'],
    ['vi_VN.UTF-8', 'vi-VN'],
    ['id_ID.UTF-8', 'id-ID'],
  ];
  for (const [lang, tag] of cases) {
    const app = await launchApp({ binary: BINARY, display: x.display, lang });
    const line = await app.waitForLine(/^=> locale: (.*)$/, { timeoutMs: 15000 });
    assert.equal(line.match[1], tag, lang);
    await app.waitForLine(/^=> version: /, { timeoutMs: 15000 });
    await app.stop();
  }
});

// Node hands child processes text as UTF-8 only: a small shell script sets the variable's bytes
// (octal escapes of printf) and then runs the program.
function launcherSetting(name, octalBytes) {
  const script = join(makeTempDir('tarova-locale-'), 'launch');
  writeFileSync(script, `#!/bin/sh\n${name}="$(printf '${octalBytes}')"\nexport ${name}\nexec '${BINARY}' "$@"\n`, { mode: 0o755 });
  return script;
}

test('a locale variable that is not UTF-8 counts as unset, and the pages get their locale', async () => {
  const cases = [
    ['LANG', 'de_\\377.UTF-8', 'ko-KR'],
    ['LANGUAGE', '\\351t\\351', 'en-US'],
    ['LC_ALL', 'fr_FR\\351', 'en-US'],
  ];
  for (const [name, bytes, tag] of cases) {
    const app = await launchApp({ binary: launcherSetting(name, bytes), display: x.display });
    const line = await app.waitForLine(/^=> locale: (.*)$/, { timeoutMs: 15000 });
    assert.equal(line.match[1], tag, name);
    const asked = await app.waitForLine(callPattern({ command: 'plugin:os|locale', admitted: true }), { stream: 'stderr', timeoutMs: 30000 });
    // The barrier: a later call is taken only once the locale's answer has gone.
    await app.waitForLine(callPattern(), { stream: 'stderr', after: asked.index + 1, timeoutMs: 30000 });
    assert.ok(app.running, `${name}: still running`);
    assert.equal(app.stderrLines().some((l) => /fatal failure|invalid UTF-8/.test(l)), false, app.stderrLines().join('\n'));
    await app.stop();
  }
});

test('a pipe at the theme file and at the store does not hold up the start', async () => {
  const first = await launchApp({ binary: BINARY, display: x.display });
  await first.waitForLine(/^=> version: /, { timeoutMs: 20000 });
  await first.stop();
  const data = first.dataFile('com.tarova-didi');
  mkdirSync(data, { recursive: true });
  for (const name of ['theme', 'tarova-didi-store.bin']) execFileSync('mkfifo', [join(data, name)]);

  const app = await launchApp({ binary: BINARY, like: first, name: 'with-pipes' });
  await app.waitForLine(/^=> version: /, { timeoutMs: 30000 });
  await x.waitForWindow('welcome', { pid: app.pid, timeoutMs: 30000 });
  await app.stop();
});
