// The design tokens: only color-theme="dark" selects the dark set; a theme changes colours only.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launch, openRoute, startServer } from './harness.mjs';

let server;
let browser;
let page;
before(async () => {
  server = await startServer();
  browser = await launch();
  ({ page } = await openRoute(browser, server.origin, '/welcome', { theme: 'light' }));
  await page.locator('[data-route="welcome"]').waitFor();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// Token -> [light, dark], as computed colours.
const COLOURS = {
  '--color-font-primary': ['rgb(0, 8, 12)', 'rgb(255, 255, 255)'],
  '--color-font-secondary': ['rgb(120, 128, 132)', 'rgba(255, 255, 255, 0.6)'],
  '--color-font-primary-disabled': ['rgb(141, 149, 153)', 'rgba(255, 255, 255, 0.5)'],
  '--color-background-default': ['rgb(255, 255, 255)', 'rgb(16, 23, 27)'],
  '--color-background-layer-100': ['rgb(255, 255, 255)', 'rgb(31, 37, 40)'],
  '--color-background-overlay': ['rgb(16, 23, 27)', 'rgb(120, 128, 132)'],
  '--color-background-hover-layer-100': ['rgba(0, 0, 0, 0.05)', 'rgba(255, 255, 255, 0.1)'],
  '--color-button-primary-normal': ['rgb(255, 255, 255)', 'rgb(40, 46, 49)'],
  '--color-border-200': ['rgba(0, 0, 0, 0.15)', 'rgba(255, 255, 255, 0.2)'],
  '--color-icon-secondary-disabled': ['rgb(226, 231, 233)', 'rgba(255, 255, 255, 0.3)'],
  '--color-background-accent': ['rgb(17, 141, 255)', 'rgb(17, 141, 255)'],
};
const CORE = [
  '--core-font-weight-normal',
  '--core-font-weight-semi-bold',
  '--core-font-weight-bold',
  '--core-font-size-13',
  '--core-font-size-16',
  '--core-font-size-24',
  '--core-line-height-140',
];

// Sets the attribute (null removes it) and reads every colour token through a probe element.
async function tokensWith(value) {
  return page.evaluate(
    ([value, colours, core]) => {
      const html = document.documentElement;
      if (value === null) html.removeAttribute('color-theme');
      else html.setAttribute('color-theme', value);
      const probe = document.createElement('span');
      document.body.appendChild(probe);
      const result = { colours: {}, core: {} };
      for (const token of colours) {
        probe.style.color = `var(${token})`;
        result.colours[token] = getComputedStyle(probe).color;
      }
      for (const token of core) result.core[token] = getComputedStyle(html).getPropertyValue(token).trim();
      probe.remove();
      return result;
    },
    [value, Object.keys(COLOURS), CORE],
  );
}

const expected = (index) => Object.fromEntries(Object.entries(COLOURS).map(([t, v]) => [t, v[index]]));

describe('the theme attribute', () => {
  it('selects the dark set with exactly "dark"', async () => {
    assert.deepEqual((await tokensWith('dark')).colours, expected(1));
  });

  for (const value of ['light', 'auto', 'system', 'DARK', 'dark ', '', null]) {
    it(`keeps the light set with ${JSON.stringify(value)}`, async () => {
      assert.deepEqual((await tokensWith(value)).colours, expected(0));
    });
  }

  it('changes no core token', async () => {
    const light = (await tokensWith('light')).core;
    const dark = (await tokensWith('dark')).core;
    assert.deepEqual(dark, light);
    assert.equal(light['--core-font-size-16'], '16px');
  });

  it('swaps the wordmark picture under the dark set', async () => {
    const logo = page.getByRole('img', { name: 'Tarova Didi' });
    await tokensWith('light');
    const light = await logo.evaluate((el) => getComputedStyle(el).backgroundImage);
    await tokensWith('dark');
    const dark = await logo.evaluate((el) => getComputedStyle(el).backgroundImage);
    assert.notEqual(light, dark);
    assert.match(light, /^url\("data:image\/svg\+xml/);
  });
});

describe('the global rules', () => {
  it('draws bare paragraphs and headings from the tokens, and buttons in the page font too', async () => {
    await tokensWith(null);
    const styles = await page.evaluate(() => {
      const read = (tag) => {
        const el = document.createElement(tag);
        el.textContent = 'x';
        document.body.appendChild(el);
        const s = getComputedStyle(el);
        const out = { size: s.fontSize, colour: s.color, weight: s.fontWeight, lineHeight: s.lineHeight, family: s.fontFamily };
        el.remove();
        return out;
      };
      const html = getComputedStyle(document.documentElement);
      return { p: read('p'), h1: read('h1'), button: read('button'), overflow: html.overflow, radius: html.borderRadius };
    });
    assert.deepEqual(
      { ...styles.p, family: undefined },
      { size: '16px', colour: 'rgb(120, 128, 132)', weight: '400', lineHeight: '22.4px', family: undefined },
    );
    assert.equal(styles.h1.size, '20px');
    assert.equal(styles.h1.weight, '700');
    assert.equal(styles.h1.colour, 'rgb(0, 8, 12)');
    assert.match(styles.p.family, /^"?pretendard-variable"?, ui-sans-serif$/);
    // A control left to the engine draws in its fallback face, apart from the text around it.
    assert.equal(styles.button.family, styles.p.family);
    assert.equal(styles.overflow, 'hidden');
    assert.equal(styles.radius, '10px');
  });

  it('loads the page font from the embedded file', async () => {
    const loaded = await page.evaluate(async () => {
      await document.fonts.load('16px pretendard-variable');
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''));
    });
    assert.ok(loaded.includes('pretendard-variable'));
  });
});
