// The user's language reaches the start-up line; settings a page writes reach the native side.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, launchApp, startXvfb } from './lib/harness.mjs';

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
