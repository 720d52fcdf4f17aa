// Every page's text in every language: the document carries the language, the text is drawn in
// the page font, and every line of it lies inside the window (or inside a block of the page that
// scrolls up and down), at the window's configured size.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { ROUTES, usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const table = (code) => JSON.parse(readFileSync(new URL(`../../src/langs/${code}.json`, import.meta.url), 'utf8'));

// [system language tag, the pages' table, the document's language]
const LANGUAGES = [
  ['ko-KR', 'ko', 'ko'],
  ['en-US', 'en', 'en'],
  ['ja-JP', 'ja', 'ja'],
  ['zh-CN', 'cn', 'zh-CN'],
  ['zh-TW', 'tw', 'zh-TW'],
  ['vi-VN', 'vi', 'vi'],
  ['id-ID', 'id', 'id'],
];

const BODIES = { 'https://update.test/releases/history/v2': '[]' };

// What brings each page to the state that shows the most of its own text.
const PREPARE = {
  // The carousel held still on its current slide, so that no slide is caught half-way.
  welcome: (page) =>
    page.waitForFunction(() => {
      const carousel = document.querySelector('.swiper')?.swiper;
      if (!carousel) return true;
      carousel.autoplay?.stop();
      return !carousel.animating;
    }),
  account: (page, texts) =>
    page.evaluate(
      (p) => window.__fake.deliver('onAccountData', p),
      { web: 'https://www.web.test', name: texts.desktop.DESKTOP_SETTINGS, email: 'minji@example.com', theme: 'light', isNew: true },
    ),
  setting: async (page) => {
    for (const section of ['shortcut', 'exit']) await page.locator(`[data-section="${section}"] [role="button"]`).click();
  },
  // The dialog shows the service page's texts, which come in the user's language.
  error: (page, texts) =>
    page.evaluate(
      (p) => window.__fake.deliver('onErrorData', p),
      { title: texts.error.ERROR_NETWORK, body: texts.desktop.DESKTOP_NETWORK_ERROR_2, button_label: texts.common.OK },
    ),
};
const LISTENS = { account: 'onAccountData', error: 'onErrorData' };

// Runs in the page: each line of text that leaves the window or a box that clips it, a heading's
// last line left nearly empty, and each text not drawn in the page font.
function scanText() {
  const main = document.querySelector('[data-route]');
  const problems = [];
  const within = (r, box, vertical) =>
    r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && (!vertical || (r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5));
  const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const walker = document.createTreeWalker(main, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!node.textContent.trim() || !element.getClientRects().length) continue;
    if (getComputedStyle(element).visibility === 'hidden') continue;
    // The carousel keeps its other slides beside the shown one on purpose.
    if (element.closest('.swiper-slide') && !element.closest('.swiper-slide-active')) continue;
    const text = node.textContent.trim().slice(0, 40);
    if (!getComputedStyle(element).fontFamily.includes('pretendard-variable')) problems.push(`font of "${text}": ${getComputedStyle(element).fontFamily}`);
    // The boxes that clip the text: a block that scrolls clips it at its sides only.
    const clips = [];
    let scrolled = false;
    for (let box = element; box && box !== main.parentElement; box = box.parentElement) {
      const style = getComputedStyle(box);
      const scrolls = ['auto', 'scroll'].includes(style.overflowY);
      if (scrolls) scrolled = true;
      if (scrolls || style.overflowX !== 'visible') clips.push({ box: box.getBoundingClientRect(), vertical: !scrolls, name: box.className || box.tagName });
    }
    // The page keeps its text off the window's edges by its padding.
    const page = getComputedStyle(main);
    const outer = main.getBoundingClientRect();
    const inner = { left: outer.left + parseFloat(page.paddingLeft), right: outer.right - parseFloat(page.paddingRight) };
    clips.push({ box: inner, vertical: false, name: "the page's padding" });
    clips.push({ box: windowBox, vertical: !scrolled, name: 'the window' });
    const range = document.createRange();
    range.selectNodeContents(node);
    const lines = [...range.getClientRects()].filter((line) => line.width > 0);
    // A heading over more lines leaves no word or mark nearly alone on its last one.
    const widest = Math.max(...lines.map((line) => line.width));
    if (element.matches('h1, h2, h3') && lines.length > 1 && lines.at(-1).width < widest / 4) problems.push(`"${text}": its last line is ${Math.round(lines.at(-1).width)} px of ${Math.round(widest)}`);
    for (const line of lines) {
      const clip = clips.find((c) => !within(line, c.box, c.vertical));
      if (clip) {
        problems.push(`"${text}" (${Math.round(line.left)},${Math.round(line.top)} ${Math.round(line.width)}x${Math.round(line.height)}) outside ${clip.name}`);
        break;
      }
    }
  }
  return problems;
}

describe('the pages in every language', () => {
  const routes = ROUTES.filter((r) => !['server', 'capture'].includes(r.route));
  for (const [locale, code, lang] of LANGUAGES) {
    it(`in ${code}: the document says "${lang}", and every page's text is in the page font and inside its window`, async () => {
      const texts = table(code);
      const found = [];
      for (const { path, route } of routes) {
        const { page } = await pages.open(path, { locale, bodies: BODIES });
        await page.locator(`[data-route="${route}"]`).waitFor();
        await page.waitForFunction((l) => document.documentElement.lang === l, lang, { timeout: 5000 }).catch(() => {});
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang, path);
        if (LISTENS[route]) await page.waitForFunction((e) => window.__fake.calls.some((c) => c.cmd === 'plugin:event|listen' && c.args.event === e), LISTENS[route]);
        await PREPARE[route]?.(page, texts);
        await waitForCalls(page, 'update_theme', 1);
        await page.evaluate(() => document.fonts.ready);
        // Two frames: the language's texts and the prepared state are drawn.
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        if (process.env.TEXT_FIT_SHOTS) await page.screenshot({ path: join(process.env.TEXT_FIT_SHOTS, `${route}-${code}.png`) });
        for (const problem of await page.evaluate(scanText)) found.push(`${path}: ${problem}`);
        await page.close();
      }
      assert.deepEqual(found, []);
    });
  }
});
