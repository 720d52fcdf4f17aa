// The UI kit's components in a browser, served from their sources by a Vite dev server.
import react from '@vitejs/plugin-react';
import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launch, pauseClock } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pagesRoot = join(here, '..', '..');

let vite;
let origin;
let browser;
before(async () => {
  vite = await createServer({
    configFile: false,
    root: join(here, 'kit'),
    cacheDir: join(pagesRoot, 'node_modules', '.vite-kit'),
    plugins: [react()],
    css: { modules: { generateScopedName: '[local]_[hash:base64:5]' } },
    logLevel: 'warn',
    server: { host: '127.0.0.1', port: 0, strictPort: false, fs: { allow: [pagesRoot] }, hmr: false, watch: null },
  });
  await vite.listen();
  origin = vite.resolvedUrls.local[0].replace(/\/$/, '');
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await vite?.close();
});

async function open(query = '', { clock = false } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 800, height: 1400 });
  if (clock) await pauseClock(page);
  await page.goto(origin + '/' + query);
  await page.getByTestId('toast').waitFor({ state: 'attached' });
  return page;
}
const events = (page) => page.evaluate(() => window.__kit.events.slice());
const box = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
const style = (locator, property) => locator.evaluate((el, p) => getComputedStyle(el)[p], property);

let page;
describe('the UI kit', () => {
  before(async () => {
    page = await open('?duration=0');
  });
  after(async () => {
    await page.close();
  });

  it('fills the progress track by value over max, without clamping', async () => {
    for (const [id, share] of [['progress-over', 1.5], ['progress-zero', 0], ['progress-half', 0.5]]) {
      const track = page.getByTestId(id).getByRole('progressbar');
      const bar = track.locator('div');
      await page.waitForFunction(
        ([t, s]) => {
          const track = document.querySelector(`[data-testid="${t}"] [role="progressbar"]`);
          const bar = track.firstElementChild;
          return Math.abs(bar.getBoundingClientRect().width - track.getBoundingClientRect().width * s) < 0.5;
        },
        [id, share],
      );
      assert.equal(await style(track, 'overflow'), 'hidden');
      assert.ok((await box(bar)).height === 16);
    }
  });

  it('ignores clicks on disabled and loading buttons and shows their colours', async () => {
    for (const id of ['button-disabled', 'button-outlined-disabled', 'button-loading', 'button-filled']) {
      const b = await box(page.getByTestId(id).getByRole('button'));
      await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
    }
    assert.deepEqual(await events(page), ['filled']);
    const disabled = page.getByTestId('button-disabled').getByRole('button');
    assert.equal(await style(disabled, 'backgroundColor'), 'rgba(17, 141, 255, 0.5)');
    assert.equal(await style(disabled, 'color'), 'rgba(255, 255, 255, 0.5)');
    const outlined = page.getByTestId('button-outlined-disabled').getByRole('button');
    assert.equal(await style(outlined, 'color'), 'rgb(141, 149, 153)');
    const loading = page.getByTestId('button-loading').getByRole('button');
    assert.equal(await style(loading, 'backgroundColor'), 'rgb(120, 128, 132)');
    assert.equal(await style(loading, 'justifyContent'), 'center');
    const filled = page.getByTestId('button-filled').getByRole('button');
    assert.ok((await box(filled)).width >= 200);
    assert.equal((await box(filled)).height, 40);
  });

  it('keeps a radio group on the value its page holds', async () => {
    const held = page.getByTestId('radio-held');
    await held.getByText('Item c').click();
    assert.ok((await events(page)).includes('radio:c'));
    assert.equal(await held.locator('input[value="b"]').isChecked(), true);
    assert.equal(await held.locator('input[value="c"]').isChecked(), false);
    assert.equal(await page.getByTestId('radio-default').locator('input[value="c"]').isChecked(), true);
    const mark = held.locator('input[value="b"] + span');
    assert.equal(await style(mark, 'backgroundColor'), 'rgb(17, 141, 255)');
  });

  it('draws its own checkbox, keeps the label on one line and reports the new state', async () => {
    const group = page.getByTestId('checkbox');
    const label = group.locator('label');
    const image = () => label.evaluate((el) => getComputedStyle(el, '::before').backgroundImage);
    const unchecked = await image();
    assert.equal((await box(label)).height, 18);
    await label.hover();
    const hover = await label.evaluate((el) => getComputedStyle(el, '::before').backgroundSize);
    assert.equal(hover, '22px 22px');
    assert.notEqual(await image(), unchecked);
    await label.click();
    assert.deepEqual((await events(page)).filter((e) => e.startsWith('check')), ['check:true']);
    await page.mouse.move(0, 0);
    const checked = await image();
    assert.notEqual(checked, unchecked);
    assert.equal(await group.locator('input').isChecked(), true);
  });

  it('opens a collapse by its toggle only', async () => {
    const collapse = page.getByTestId('collapse');
    const body = collapse.getByText('Section body');
    assert.equal(await body.isVisible(), false);
    await collapse.getByText('Section title').click();
    assert.equal(await body.isVisible(), false);
    await collapse.getByRole('button').click();
    assert.equal(await body.isVisible(), true);
    await collapse.getByRole('button').click();
    assert.equal(await body.isVisible(), false);
  });

  it('fades a tooltip in over its box, centred or grown to the left', async () => {
    for (const [id, placement] of [['tooltip-center', 'center'], ['tooltip-right', 'right']]) {
      const section = page.getByTestId(id);
      const bubble = section.getByRole('tooltip');
      const target = section.getByText('box', { exact: true });
      assert.equal(await style(bubble, 'opacity'), '0');
      await target.hover();
      await page.waitForFunction((t) => getComputedStyle(document.querySelector(`[data-testid="${t}"] [role="tooltip"]`)).opacity === '1', id);
      const b = await box(bubble);
      const host = await box(target.locator('..'));
      assert.ok(b.width > host.width);
      assert.equal(Math.round(host.y - b.y), 38);
      if (placement === 'center') assert.ok(Math.abs(b.x + b.width / 2 - (host.x + host.width / 2)) < 1);
      else {
        assert.ok(Math.abs(b.right - host.right) < 1);
        assert.ok(b.x < host.x);
      }
      await page.mouse.move(0, 0);
    }
  });

  it('keeps the animation that a spinner first showed', async () => {
    const spinner = page.getByTestId('spinner');
    const area = spinner.locator('[data-animation]');
    await area.locator('svg').waitFor();
    assert.equal(await area.getAttribute('data-animation'), 'spinner');
    assert.equal(await area.getAttribute('role'), 'presentation');
    await spinner.getByRole('button', { name: 'Switch variant' }).click();
    assert.equal(await area.getAttribute('data-animation'), 'spinner');
    assert.equal(await area.locator('svg').count(), 1);
    assert.equal((await box(area)).width, 32);
    assert.equal(await spinner.getByRole('heading', { name: 'Loading' }).count(), 1);
  });
});

describe('the progress bar fed by a download', () => {
  // The live bar's last move: how long it lasts (its style's, as the engine's own clock runs the
  // move and may have ended it already), and the bar's share of the track once it is over (a move
  // still under way is run to its end).
  const move = (p) =>
    p.evaluate(() => {
      const track = document.querySelector('[data-testid="progress-live"] [role="progressbar"]');
      const bar = track.firstElementChild;
      const ms = Math.round(parseFloat(getComputedStyle(bar).transitionDuration) * 1000);
      for (const transition of bar.getAnimations()) transition.finish();
      return { ms, share: bar.getBoundingClientRect().width / track.getBoundingClientRect().width };
    });
  const feed = (p, value) => p.evaluate((v) => window.__kit.setProgress(v), value);
  const drawn = (p, value) =>
    p.waitForFunction((v) => document.querySelector('[data-testid="progress-live"] [role="progressbar"]').getAttribute('aria-valuenow') === String(v), value);

  it('moves over 0.3 s to a lone change, and keeps up with changes that come faster', async () => {
    const p = await open('?duration=0', { clock: true });
    await p.clock.runFor(1000);
    await feed(p, 400);
    await drawn(p, 400);
    assert.deepEqual(await move(p), { ms: 300, share: 0.4 });
    // A chunk every 40 ms: each move is over before the next chunk, so the bar is never more than
    // one chunk behind the number, and the last one reaches the number within 0.3 s.
    for (let value = 420; value <= 630; value += 30) {
      await p.clock.runFor(40);
      await feed(p, value);
      await drawn(p, value);
      const { ms, share } = await move(p);
      assert.ok(ms <= 40, `the move to ${value} takes ${ms} ms`);
      assert.ok(Math.abs(share - value / 1000) < 0.01, `the bar at ${share} for ${value / 10} %`);
    }
    await p.clock.runFor(5000);
    await feed(p, 1000);
    await drawn(p, 1000);
    assert.deepEqual(await move(p), { ms: 300, share: 1 });
    await p.close();
  });
});

describe('the toast', () => {
  it('calls onClose once when its duration is over', async () => {
    const p = await open('', { clock: true });
    await p.clock.runFor(2990);
    assert.deepEqual(await events(p), []);
    await p.clock.runFor(20);
    assert.deepEqual(await events(p), ['close']);
    await p.close();
  });

  it('stays with duration 0 until its close link is pressed', async () => {
    const p = await open('?duration=0', { clock: true });
    await p.clock.runFor(60000);
    assert.deepEqual(await events(p), []);
    const toast = p.getByRole('status');
    assert.equal(await style(toast, 'position'), 'fixed');
    assert.equal(await style(toast, 'right'), '28px');
    await toast.getByRole('button', { name: 'Close' }).click();
    assert.deepEqual(await events(p), ['close']);
    await p.close();
  });
});
