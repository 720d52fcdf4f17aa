// The local pages in the real program's engine: every route draws its page, in the page font, with
// the texts of every language free of missing glyphs, in the light and the dark token sets, read
// back through the engine's inspector and from screenshots of the windows. The screenshots stay in
// e2e/out/ for looking at.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  BINARY,
  artifactPath,
  cleanup,
  imageDifference,
  installBuild,
  isBlank,
  launchApp,
  makeTempDir,
  pixelAt,
  startStandin,
  startXvfb,
  waitFor,
} from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callPattern } from './lib/trace_lines.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '..', '..');
const LANGS = join(ROOT, 'pages', 'src', 'langs');

// The welcome page's title, where nothing moves (the carousel does).
const TITLE = { x: 376, y: 100, width: 390, height: 40 };

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);

// The page is the route's, inside the shell's one layout, themed. The overlay scrollbars wait for an
// animation frame, which the engine gives only to a page in a shown window.
const drawn = (route, { shown = false } = {}) => `(() => {
  const page = document.querySelector('[data-route]');
  return page?.dataset.route === ${JSON.stringify(route)} && !document.querySelector('[data-route-error]') &&
    document.querySelectorAll('.root-wrap').length === 1 && document.documentElement.hasAttribute('color-theme') &&
    (${!shown} || !!document.querySelector('[data-overlayscrollbars-viewport] .root-wrap'));
})()`;

const SIGNATURE = Buffer.from('untrusted comment: not checked before a download').toString('base64');

/** A home in which the theme service has `theme` stored (none: nothing stored, the system's). */
function homeWithTheme(theme) {
  const home = makeTempDir('tarova-home-');
  if (theme) {
    const dir = join(home, '.local', 'share', 'com.tarova-didi');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'theme'), `${theme}\n`);
  }
  return home;
}

// The gate offers an update only to a program that can install it, so the program that shows the
// gate runs from an install prefix, as a user's does.
let installed;
async function installedProgram() {
  installed ??= (await installBuild()).program;
  return installed;
}

/**
 * The program with its welcome page in front: an update is due, so the page holds the user at its
 * update gate. Resolves once the gate shows in its theme and the page font has settled.
 */
async function launchToWelcome({ lang = 'en_US.UTF-8', theme } = {}) {
  await standin.reset();
  // The check only needs a signature to be present; it is verified when a package is installed.
  await standin.set({ update: { scenario: 'manual', signature: SIGNATURE } });
  const address = await inspectorAddress();
  const binary = await installedProgram();
  const app = await launchApp({ binary, display: x.display, lang, home: homeWithTheme(theme), env: inspectorEnv(address) });
  await app.waitForLine(callPattern({ label: 'welcome', origin: 'app://localhost', command: 'update_theme', admitted: true }), { stream: 'stderr', timeoutMs: 30000 });
  const page = await inspectPage(address, 'app://localhost/welcome');
  await waitFor(() => page.evaluate(`${drawn('welcome', { shown: true })} && !!document.querySelector('[data-footer="manual"]')`), {
    timeoutMs: 30000,
    what: 'the update gate in its theme',
  });
  await page.evaluate('document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))');
  return { app, page };
}

/** Takes a screenshot of `label` once the window has drawn its page. */
async function shot(label, name) {
  await x.waitForWindow(label, { timeoutMs: 20000 });
  const file = artifactPath(name);
  await x.screenshot(label, file);
  assert.equal(await isBlank(file), false, `${name} shows a page`);
  return file;
}

const hex = ({ r, g, b }) => `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;

// Each configured window's route, as its window loads it, and the two routes that no configured
// window opens.
const ROUTES = [
  ['welcome', 'welcome'],
  ['info', 'info'],
  ['setting', 'setting'],
  ['history', 'update-history'],
  ['exit', 'exit'],
  ['global-shortcut-auth', 'shortcut-auth'],
  ['account', 'account'],
  ['website-language', 'website-language'],
  ['error', 'error'],
  ['screen-capture-auth', 'capture-auth'],
];
const UNOPENED = ['capture', 'server'];

describe('every route', () => {
  test('each window draws its route, and so does a window sent to the others', async () => {
    await standin.reset();
    const address = await inspectorAddress();
    const app = await launchApp({ binary: BINARY, display: x.display, env: inspectorEnv(address) });
    for (const [label, route] of ROUTES) {
      const page = await inspectPage(address, `app://localhost/${route}`);
      await waitFor(() => page.evaluate(drawn(route)), { timeoutMs: 20000, what: `the ${route} page in ${label}` });
      page.close();
    }
    // The error window stands in for the windows that open these routes.
    const page = await inspectPage(address, 'app://localhost/error');
    for (const route of UNOPENED) {
      await page.evaluate(`void location.assign('/${route}')`);
      await waitFor(() => page.evaluate(drawn(route)).catch(() => false), { timeoutMs: 20000, what: `the ${route} page` });
    }
    page.close();
    await app.stop();
  });
});

describe('the page font', () => {
  test('the welcome window draws its text in the page font', async () => {
    const { app, page } = await launchToWelcome();
    // The font comes in faces by block of characters; the page reads those its text needs.
    const faces = await page.evaluate('[...document.fonts].map((f) => [f.family, f.status])');
    assert.ok(faces.length > 1, 'the font in faces by block of characters');
    assert.deepEqual(faces.filter(([family]) => family !== 'pretendard-variable'), [], 'faces of the page font only');
    assert.deepEqual(faces.filter(([, status]) => status === 'error'), [], 'no face failed');
    // A face is fetched once text that needs it is laid out, which on a busy machine can come after
    // the fonts were last ready.
    await waitFor(() => page.evaluate("document.fonts.check('24px pretendard-variable', document.body.innerText)"), {
      timeoutMs: 20000,
      what: 'the faces of the text loaded',
    });
    const family = await page.evaluate("getComputedStyle(document.querySelector('h1')).fontFamily");
    assert.match(family, /^"?pretendard-variable"?, ui-sans-serif$/);

    // The same title drawn in the fallback alone must look different, or the page font never showed.
    const withFont = await shot('welcome', 'font-welcome-page-font.png');
    await page.evaluate(`(() => {
      const style = document.createElement('style');
      style.textContent = '* { font-family: ui-sans-serif !important; }';
      document.head.append(style);
      return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    })()`);
    const fallback = await shot('welcome', 'font-welcome-fallback.png');
    assert.ok((await imageDifference(withFont, fallback, TITLE)) > 0.01, 'the title changes with the font');
    page.close();
    await app.stop();
  });
});

// Hangul and kana are in the page font; the Han characters of Japanese and Chinese come from a
// system font.
const LANGUAGES = [
  { lang: 'ko_KR.UTF-8', code: 'ko' },
  { lang: 'ja_JP.UTF-8', code: 'ja' },
  { lang: 'zh_CN.UTF-8', code: 'cn' },
  { lang: 'zh_TW.UTF-8', code: 'tw' },
];

describe('the welcome page in every script', () => {
  for (const { lang, code } of LANGUAGES) {
    test(`${code}: every character of the page has a glyph`, async () => {
      const { app, page } = await launchToWelcome({ lang });
      const expected = JSON.parse(readFileSync(join(LANGS, `${code}.json`), 'utf8')).desktop.DESKTOP_PLEASE_UPDATE;
      const title = await page.evaluate("document.querySelector('h1').textContent");
      // As read: the marks between Japanese phrases draw nothing.
      assert.equal(title.replaceAll('\u200b', ''), expected.replace(/<br\s*\/?>/g, ''));
      // A character that no font has draws the missing-glyph box; a character drawn the same way
      // has no glyph either.
      const missing = await page.evaluate(`(() => {
        const font = '24px ' + getComputedStyle(document.querySelector('h1')).fontFamily;
        const draw = (text) => {
          const canvas = document.createElement('canvas');
          canvas.width = 48;
          canvas.height = 48;
          const context = canvas.getContext('2d');
          context.font = font;
          context.fillText(text, 4, 34);
          return context.getImageData(0, 0, 48, 48).data.join();
        };
        const box = draw('\\u{10FFFD}');
        const chars = [...new Set(document.body.innerText.replace(/\\s/g, ''))];
        return chars.filter((c) => draw(c) === box);
      })()`);
      assert.deepEqual(missing, [], `characters without a glyph in ${code}`);
      await shot('welcome', `welcome-${code}.png`);
      page.close();
      await app.stop();
    });
  }
});

// The token colours behind each page: the page background and, on the welcome page, the carousel box.
const TOKENS = {
  light: { layer100: '#ffffff', box200: '#f0f3f5' },
  dark: { layer100: '#1f2528', box200: '#282e31' },
};

/** Opens the info window as the user does: Home, then the information item of the main menu. */
async function openInfo(app) {
  const main = await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
  await x.focusWindow(main);
  // Keys that come before the item or menu they move in is up go elsewhere: each waits for what
  // the last one did. F10 selects the bar's first item, Right the next, and on Home its menu opens.
  const bar = { region: { x: 0, y: 0, width: 400, height: 20 } };
  await x.keyRedraws('F10', main, bar);
  await x.keyRedraws('Right', main, bar);
  await x.keyOpensMenu('Right', { pid: app.pid });
  await x.key(['Down', 'Return'], { delayMs: 100 });
  await x.waitForWindow('info', { pid: app.pid, timeoutMs: 10000 });
}

// Light is what a start with nothing stored gives under a light desktop; dark is a stored choice.
const storedChoice = (theme) => (theme === 'dark' ? 'dark' : undefined);

describe('light and dark', () => {
  for (const theme of ['light', 'dark']) {
    test(`the welcome page in ${theme}`, async () => {
      const { app, page } = await launchToWelcome({ theme: storedChoice(theme) });
      const attribute = await page.evaluate("document.documentElement.getAttribute('color-theme')");
      assert.equal(attribute === 'dark', theme === 'dark');
      // The carousel turns a slide every two seconds, and a slide's picture passes over the box as
      // it moves: the window is taken again until the box shows between pictures.
      const wanted = [TOKENS[theme].layer100, TOKENS[theme].box200];
      let seen = [];
      await waitFor(async () => {
        const file = await shot('welcome', `welcome-${theme}.png`);
        seen = [hex(await pixelAt(file, 600, 250)), hex(await pixelAt(file, 36, 200))];
        return seen[0] === wanted[0] && seen[1] === wanted[1];
      }, { timeoutMs: 20000, intervalMs: 200, what: 'the page and the carousel box in their colours' }).catch(() => {});
      assert.equal(seen[0], wanted[0], 'page background');
      assert.equal(seen[1], wanted[1], 'carousel box');
      page.close();
      await app.stop();
    });

    test(`the info page in ${theme}`, async () => {
      await standin.reset();
      const address = await inspectorAddress();
      const home = homeWithTheme(storedChoice(theme));
      const app = await launchApp({ binary: BINARY, display: x.display, home, env: inspectorEnv(address) });
      await openInfo(app);
      // The page asks for the version when its window is shown.
      const page = await inspectPage(address, 'app://localhost/info');
      await waitFor(() => page.evaluate(`${drawn('info', { shown: true })} && document.body.innerText.includes('1.4.0')`), {
        what: 'the info page with its version',
      });
      const file = await shot('info', `info-${theme}.png`);
      assert.equal(hex(await pixelAt(file, 20, 200)), TOKENS[theme].layer100, 'page background');
      page.close();
      await app.stop();
    });
  }
});
