// Page tests: the built pages served from 127.0.0.1 (every path without a file gets index.html,
// as the program's asset scheme does), Debian's chromium driven by playwright-core, and the
// native side replaced by fake-native.js plus the real service scripts.
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const pagesRoot = join(here, '..', '..');
export const DIST = process.env.PAGES_DIST || join(pagesRoot, 'dist');
const SERVICES = join(pagesRoot, '..', 'src', 'platform', 'js', 'services');

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

// The configured windows' sizes, for pages that are laid out for them.
export const ROUTES = [
  { path: '/welcome', route: 'welcome', label: 'welcome', width: 790, height: 407 },
  { path: '/website-language', route: 'website-language', label: 'website-language', width: 240, height: 316 },
  { path: '/info', route: 'info', label: 'info', width: 320, height: 400 },
  { path: '/server', route: 'server', label: 'server', width: 600, height: 400 },
  { path: '/account', route: 'account', label: 'account', width: 280, height: 345 },
  { path: '/exit', route: 'exit', label: 'exit', width: 380, height: 450 },
  { path: '/setting', route: 'setting', label: 'setting', width: 600, height: 600 },
  { path: '/capture', route: 'capture', label: 'capture-0', width: 800, height: 450 },
  { path: '/capture-auth', route: 'capture-auth', label: 'screen-capture-auth', width: 600, height: 510 },
  { path: '/update-history', route: 'update-history', label: 'history', width: 600, height: 600 },
  { path: '/error', route: 'error', label: 'error', width: 600, height: 207 },
  { path: '/shortcut-auth', route: 'shortcut-auth', label: 'global-shortcut-auth', width: 400, height: 450 },
];

function fileFor(urlPath) {
  let path = decodeURIComponent(urlPath.split('?')[0]);
  path = normalize(path).replace(/^(\.\.[/\\])+/, '');
  const candidate = join(DIST, path);
  if (candidate.startsWith(DIST)) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch (_) {
      // not a file: the document of every route
    }
  }
  return join(DIST, 'index.html');
}

export async function startServer() {
  statSync(join(DIST, 'index.html'));
  const server = createServer((request, response) => {
    const file = fileFor(request.url || '/');
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** A browser with a fresh profile; `close` removes the profile again. */
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'didi-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: FLAGS,
    viewport: { width: 800, height: 600 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

const fakeScript = readFileSync(join(here, 'fake-native.js'), 'utf8');
const serviceScripts = ['os.js', 'http.js'].map((f) => readFileSync(join(SERVICES, f), 'utf8'));

/** A fake clock that moves only when the test moves it (page.clock.runFor). */
export async function pauseClock(page) {
  await page.clock.install({ time: new Date('2025-01-01T00:00:00Z') });
  await page.clock.pauseAt(new Date('2025-01-01T00:00:01Z'));
}

/**
 * Opens one route with the fake native side.
 * @param {object} settings see fake-native.js (answers, locale, theme, osFamily, label, online, ...)
 * @param {{clock?: boolean}} [options] pause a fake clock before the page's scripts run
 */
export async function openRoute(browser, origin, path, settings = {}, options = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const entry = ROUTES.find((r) => r.path === path);
  if (entry) await page.setViewportSize({ width: entry.width, height: entry.height });
  if (options.clock) await pauseClock(page);
  await page.addInitScript({ content: `window.__FAKE_NATIVE__ = ${JSON.stringify({ label: entry?.label, ...settings })};` });
  await page.addInitScript({ content: fakeScript });
  for (const script of serviceScripts) await page.addInitScript({ content: script });
  await page.goto(origin + path);
  return { page, errors, calls: () => page.evaluate(() => window.__fake.calls) };
}

/**
 * The served pages and one browser for the tests of the calling file: started before them, closed
 * after them. `open(path, settings, options)` is openRoute on that browser and origin.
 */
export function usePages() {
  const pages = {
    server: null,
    browser: null,
    get origin() {
      return pages.server.origin;
    },
    open: (path, settings, options) => openRoute(pages.browser, pages.server.origin, path, settings, options),
  };
  before(async () => {
    pages.server = await startServer();
    pages.browser = await launch();
  });
  after(async () => {
    await pages.browser?.close();
    await pages.server?.close();
  });
  return pages;
}

/** Waits until the fake has recorded `count` calls of `cmd`, and returns them. */
export async function waitForCalls(page, cmd, count = 1) {
  await page.waitForFunction(([c, n]) => window.__fake.count(c) >= n, [cmd, count]);
  return page.evaluate((c) => window.__fake.calls.filter((call) => call.cmd === c), cmd);
}
