// Screenshots of every route in the light and the dark theme, at its window's size, for looking
// at: node tests/screenshots.mjs [locale]  ->  tests/screenshots/<route>-<theme>.png
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, openRoute, ROUTES, startServer, waitForCalls } from './pages/harness.mjs';

const out = join(dirname(fileURLToPath(import.meta.url)), 'screenshots');
const locale = process.argv[2] || 'en-US';
// What the native side would answer, so that the pages show their content rather than blanks.
const answers = { 'plugin:app|version': { value: '1.4.0' } };
mkdirSync(out, { recursive: true });

const server = await startServer();
const browser = await launch();
try {
  for (const { path, route } of ROUTES) {
    for (const theme of ['light', 'dark']) {
      const { page } = await openRoute(browser, server.origin, path, { locale, theme, answers });
      await page.locator(`[data-route="${route}"]`).waitFor();
      await waitForCalls(page, 'update_theme', 1);
      await page.evaluate(() => document.fonts.ready);
      // Let the spinners draw their first frames.
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out, `${route}-${theme}.png`) });
      await page.close();
    }
  }
  console.log(`screenshots in ${out}`);
} finally {
  await browser.close();
  await server.close();
}
