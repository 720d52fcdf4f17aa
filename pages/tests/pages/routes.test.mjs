// Every route renders its page; the shell's start-up talks to the native side as it should.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DIST, ROUTES, usePages, waitForCalls } from './harness.mjs';

// The release list is the one request a page makes at start.
const BODIES = { 'https://update.test/releases/history/v2': '[]' };

const title = (code) =>
  JSON.parse(readFileSync(new URL(`../../src/langs/${code}.json`, import.meta.url), 'utf8')).desktop.DESKTOP_UPDATE_HISTORY;

const pages = usePages();

describe('the routes', () => {
  for (const { path, route } of ROUTES) {
    it(`${path} renders the page "${route}"`, async () => {
      const { page, errors, calls } = await pages.open(path, { locale: 'en-US', bodies: BODIES });
      await page.locator(`[data-route="${route}"]`).waitFor({ state: 'attached' });
      await waitForCalls(page, 'update_theme', 1);
      // The overlay scrollbars are set up once the page is idle.
      await page.locator('[data-overlayscrollbars-viewport] .root-wrap').waitFor({ state: 'attached' });
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      assert.equal(await page.title(), 'Tarova Didi');
      assert.equal(await page.locator('.root-wrap').count(), 1);
      assert.deepEqual(errors, []);
      const names = (await calls()).map((c) => c.cmd);
      const reports = (await calls()).filter((c) => c.cmd === 'plugin:http|fetch' && /\/sentry/.test(c.args.clientConfig.url));
      assert.deepEqual(reports, [], 'no crash report');
      assert.ok(!names.includes('plugin:theme|set_theme'));
      await page.close();
    });
  }

  it('gives "/" and unknown paths no page, and reports nothing', async () => {
    for (const path of ['/', '/nowhere']) {
      const { page, errors, calls } = await pages.open(path);
      await page.locator('[data-route-error]').waitFor({ state: 'attached' });
      assert.equal(await page.locator('[data-route]').count(), 0);
      assert.deepEqual(errors, []);
      assert.ok(!(await calls()).some((c) => c.cmd === 'plugin:http|fetch'));
      await page.close();
    }
  });
});

// Each page's script is its own: the libraries of one page (the carousel and the animation player
// of the welcome page, the markdown renderer of the update history) load only in its window.
describe("the pages' scripts", () => {
  const WELCOME = /\/assets\/Welcome-[\w-]+\.js$/;
  const PLAYER = /\/assets\/lottie[\w.-]*\.js$/;
  const HISTORY = /\/assets\/UpdateHistory-[\w-]+\.js$/;
  const cases = [
    ['/welcome', 'welcome', [WELCOME], [HISTORY]],
    ['/update-history', 'update-history', [HISTORY], [WELCOME, PLAYER]],
    ['/setting', 'setting', [], [WELCOME, PLAYER, HISTORY]],
    ['/error', 'error', [], [WELCOME, PLAYER, HISTORY]],
  ];
  for (const [path, route, wanted, unwanted] of cases) {
    it(`${path} loads its own page's scripts and no other's`, async () => {
      const scripts = [];
      const note = (request) => request.resourceType() === 'script' && scripts.push(new URL(request.url()).pathname);
      pages.browser.context.on('request', note);
      try {
        const { page, errors } = await pages.open(path, { locale: 'en-US', bodies: BODIES });
        await page.locator(`[data-route="${route}"]`).waitFor({ state: 'attached' });
        await waitForCalls(page, 'update_theme', 1);
        for (const pattern of wanted) assert.ok(scripts.some((s) => pattern.test(s)), `${pattern} in ${scripts}`);
        for (const pattern of unwanted) assert.ok(!scripts.some((s) => pattern.test(s)), `no ${pattern} in ${scripts}`);
        assert.deepEqual(errors, []);
        await page.close();
      } finally {
        pages.browser.context.off('request', note);
      }
    });
  }

  it('keeps the libraries of single pages out of the shared script', () => {
    const assets = join(DIST, 'assets');
    const shared = readdirSync(assets).filter((f) => /^main-[\w-]+\.js$/.test(f));
    assert.equal(shared.length, 1);
    const text = readFileSync(join(assets, shared[0]), 'utf8');
    // Texts that only the animation player, the carousel and the markdown renderer carry.
    for (const marker of ['bodymovin', 'swiper-wrapper', 'micromark']) assert.ok(!text.includes(marker), marker);
  });

  // Nothing is queued for a page that does not listen yet: a page's first listener is registered
  // in the same frame as the shell comes up, as when every page was part of the shell's script.
  for (const path of ['/welcome', '/info']) {
    it(`${path} listens before the shell's first call`, async () => {
      const { page, calls } = await pages.open(path, { locale: 'en-US', bodies: BODIES });
      await waitForCalls(page, 'plugin:theme|get_theme', 1);
      await waitForCalls(page, 'plugin:event|listen', 1);
      const names = (await calls()).map((c) => c.cmd);
      assert.ok(names.indexOf('plugin:event|listen') < names.indexOf('plugin:theme|get_theme'), names.join(', '));
      await page.close();
    });
  }
});

describe('the page language', () => {
  const cases = [
    ['en-US', 'en'],
    ['zh-Hans', 'cn'],
    ['zh-Hant-HK', 'tw'],
    ['ko-KR', 'ko'],
    [null, 'ko'],
    ['pt-BR', 'en'],
  ];
  for (const [locale, code] of cases) {
    it(`shows the "${code}" texts for the locale ${locale}`, async () => {
      const { page } = await pages.open('/update-history', { locale, bodies: BODIES });
      await page.locator('h1', { hasText: title(code) }).waitFor();
      await page.close();
    });
  }

  it('shows Korean until the locale is known', async () => {
    const { page } = await pages.open('/update-history', { bodies: BODIES, answers: { 'plugin:os|locale': { never: true } } });
    await page.locator('[data-route="update-history"]').waitFor();
    assert.equal(await page.locator('h1').textContent(), title('ko'));
    await page.close();
  });
});

describe('the theme hand-off', () => {
  const cases = [
    ['auto', 'linux', 'system', false],
    ['dark', 'linux', 'dark', false],
    ['light', 'windows', 'light', false],
    ['auto', 'macos', 'system', true],
  ];
  for (const [choice, family, theme, setsServiceTheme] of cases) {
    it(`hands "${choice}" on as "${theme}" on ${family}`, async () => {
      const { page, calls } = await pages.open('/welcome', { theme: choice, osFamily: family });
      // Once when the page starts: a second hand-off would undo a theme another page set since.
      await waitForCalls(page, 'update_theme', 1);
      await page.waitForTimeout(300);
      const all = await calls();
      const updates = all.filter((c) => c.cmd === 'update_theme').map((c) => c.args);
      assert.deepEqual(updates, [{ theme }]);
      const sets = all.filter((c) => c.cmd === 'plugin:theme|set_theme').map((c) => c.args);
      assert.deepEqual(sets, setsServiceTheme ? [{ theme }] : []);
      await page.close();
    });
  }
});
