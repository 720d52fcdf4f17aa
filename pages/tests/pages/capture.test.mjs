// The capture overlay and the screen-capture guide against the fake native side, with a fake
// clock for the 300 ms between the end of a drag and the send.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { usePages, waitForCalls } from './harness.mjs';

const pages = usePages();

const MONITOR = { name: 'DUMMY1', position: { x: 1920, y: 0 }, size: { width: 1280, height: 1024 }, scaleFactor: 1 };

async function openOverlay(monitor = MONITOR) {
  const opened = await pages.open(
    '/capture',
    { answers: { 'plugin:window|current_monitor': { value: monitor } } },
    { clock: true },
  );
  await opened.page.locator('[data-route="capture"]').waitFor({ state: 'attached' });
  await waitForCalls(opened.page, 'plugin:window|current_monitor', 1);
  return opened;
}

const sent = async (calls, cmd) => (await calls()).filter((c) => c.cmd === cmd);

async function drag(page, from, to) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps: 4 });
  await page.mouse.up();
}

describe('the capture overlay', () => {
  // [name, from, to, area sent or null]
  const drags = [
    ['a click without moving', [200, 200], [200, 200], null],
    ['11 x 11', [200, 200], [211, 211], { x: 200, y: 200, width: 11, height: 11 }],
    ['10 x 50', [200, 200], [210, 250], null],
    ['50 x 10', [200, 200], [250, 210], null],
    ['up and to the left', [300, 200], [100, 50], { x: 100, y: 50, width: 200, height: 150 }],
    ['in fractions of a pixel', [100.4, 50.6], [211.5, 161.4], { x: 100, y: 51, width: 112, height: 110 }],
  ];
  for (const [name, from, to, area] of drags) {
    it(`${name} sends ${area ? 'the area' : 'nothing'} 300 ms after the release`, async () => {
      const { page, errors, calls } = await openOverlay();
      await drag(page, from, to);
      await page.clock.runFor(299);
      assert.deepEqual(await sent(calls, 'capture'), []);
      await page.clock.runFor(1);
      const captures = await sent(calls, 'capture');
      assert.deepEqual(captures, area ? [{ cmd: 'capture', args: { area, monitor: 'DUMMY1' } }] : []);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('draws the box while dragging and lets it fade after the release', async () => {
    const { page } = await openOverlay();
    await page.mouse.move(100, 100);
    await page.mouse.down();
    assert.equal(await page.locator('[data-selection-box]').count(), 0, 'no box before the first move');
    await page.mouse.move(260, 180, { steps: 3 });
    const box = page.locator('[data-selection-box]');
    const style = await box.evaluate((e) => {
      const s = getComputedStyle(e);
      return { left: s.left, top: s.top, width: s.width, height: s.height, bg: s.backgroundColor, z: s.zIndex, border: s.borderStyle };
    });
    assert.deepEqual(style, {
      left: '100px',
      top: '100px',
      width: '160px',
      height: '80px',
      bg: 'rgba(17, 141, 255, 0.2)',
      z: '10',
      border: 'none',
    });
    await page.mouse.up();
    await page.clock.runFor(300);
    assert.equal(await box.count(), 0, 'gone once faded');
    await page.close();
  });

  it('sends once, 300 ms after the pointer leaves, when it leaves soon after the release', async () => {
    const { page, calls } = await openOverlay();
    await drag(page, [100, 100], [200, 200]);
    await page.clock.runFor(200);
    await page.mouse.move(-5, 100);
    await page.clock.runFor(299);
    assert.equal((await sent(calls, 'capture')).length, 0);
    await page.clock.runFor(1);
    assert.equal((await sent(calls, 'capture')).length, 1);
    await page.clock.runFor(1000);
    assert.equal((await sent(calls, 'capture')).length, 1);
    await page.close();
  });

  it('forgets the first rectangle when a new press comes within 300 ms', async () => {
    const { page, calls } = await openOverlay();
    await drag(page, [100, 100], [200, 200]);
    await page.clock.runFor(100);
    await page.mouse.move(400, 300);
    await page.mouse.down();
    await page.clock.runFor(1000);
    assert.deepEqual(await sent(calls, 'capture'), [], 'nothing while the new drag is held');
    await page.mouse.move(430, 330, { steps: 2 });
    await page.mouse.up();
    await page.clock.runFor(300);
    assert.deepEqual((await sent(calls, 'capture')).map((c) => c.args.area), [{ x: 400, y: 300, width: 30, height: 30 }]);
    await page.close();
  });

  it('sends the part on its own monitor when the drag runs off the window, button still held', async () => {
    const { page, calls } = await openOverlay();
    // The overlay's viewport is 800 x 450.
    await page.mouse.move(700, 400);
    await page.mouse.down();
    await page.mouse.move(790, 440, { steps: 2 });
    await page.mouse.move(900, 440, { steps: 2 });
    await page.clock.runFor(300);
    assert.deepEqual((await sent(calls, 'capture')).map((c) => c.args.area), [{ x: 700, y: 400, width: 100, height: 40 }]);
    // Back with the button held: the drag does not resume, and the release sends nothing more.
    await page.mouse.move(600, 300, { steps: 2 });
    await page.mouse.up();
    await page.clock.runFor(1000);
    assert.equal((await sent(calls, 'capture')).length, 1);
    await page.close();
  });

  it('a too-small selection and then a click send nothing', async () => {
    const { page, calls } = await openOverlay();
    await drag(page, [100, 100], [105, 300]);
    await page.clock.runFor(400);
    await drag(page, [150, 150], [150, 150]);
    await page.clock.runFor(400);
    assert.deepEqual(await sent(calls, 'capture'), []);
    await page.close();
  });

  it('gives up on Escape and never sends the area', async () => {
    const { page, calls } = await openOverlay();
    await page.keyboard.press('a');
    assert.deepEqual(await sent(calls, 'capture_close'), []);
    await page.mouse.move(100, 100);
    await page.mouse.down();
    await page.mouse.move(300, 300, { steps: 2 });
    await page.keyboard.press('Escape');
    assert.deepEqual(await sent(calls, 'capture_close'), [{ cmd: 'capture_close', args: {} }]);
    assert.deepEqual(await sent(calls, 'capture'), []);
    await page.close();
  });

  it('sends the empty monitor name when the window service knows no monitor', async () => {
    const { page, calls } = await openOverlay(null);
    await drag(page, [10, 10], [60, 60]);
    await page.clock.runFor(300);
    assert.deepEqual((await sent(calls, 'capture')).map((c) => c.args.monitor), ['']);
    await page.close();
  });

  it('paints nothing but the box, with the cross-hair cursor', async () => {
    const { page } = await openOverlay();
    const looks = await page.evaluate(() => {
      const surface = document.querySelector('[data-route="capture"]').parentElement;
      const colours = [document.documentElement, document.body, surface].map((e) => getComputedStyle(e).backgroundColor);
      return { colours, cursor: getComputedStyle(surface).cursor };
    });
    assert.deepEqual(looks.colours, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    assert.match(looks.cursor, /^url\(".*\/assets\/capture-cursor-[\w-]+\.png"\) 13 13, auto$/);
    await page.close();
  });
});

describe('the screen-capture guide', () => {
  // [page language tag, theme, picture]
  const pictures = [
    ['ko-KR', 'light', 'screen-capture-auth-img-kr-CGHv7yuC.png'],
    ['ja-JP', 'light', 'screen-capture-auth-img-en-BsJkVY-H.png'],
    ['ko-KR', 'dark', 'screen-capture-auth-img-dark-kr-D0a8S8mS.png'],
    ['en-US', 'dark', 'screen-capture-auth-img-dark-en-BQTWIFcK.png'],
  ];
  for (const [locale, theme, picture] of pictures) {
    it(`shows ${picture} for ${locale} in the ${theme} theme`, async () => {
      const { page, errors } = await pages.open('/capture-auth', { locale, theme });
      await page.locator('[data-route="capture-auth"]').waitFor();
      await page.waitForFunction((t) => document.documentElement.getAttribute('color-theme') === t, theme);
      const image = await page.locator('[role="img"][data-language]').evaluate((e) => getComputedStyle(e).backgroundImage);
      assert.equal(image, `url("${pages.origin}/assets/${picture}")`);
      const served = await page.evaluate(async (url) => {
        const answer = await fetch(url);
        return [answer.status, answer.headers.get('content-type')];
      }, `/assets/${picture}`);
      assert.deepEqual(served, [200, 'image/png']);
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('leads on to the settings and hides its own window', async () => {
    const { page, calls } = await pages.open('/capture-auth', { locale: 'en-US' });
    const buttons = page.locator('[data-route="capture-auth"] button');
    await buttons.first().waitFor();
    const [lead, cancel] = await buttons.all();
    assert.equal(await lead.getAttribute('data-variant'), 'filled');
    assert.equal(await cancel.getAttribute('data-variant'), 'outlined');
    const widths = await Promise.all([lead, cancel].map((b) => b.evaluate((e) => e.getBoundingClientRect().width)));
    assert.equal(widths[0], widths[1], 'both as wide as the wider');
    await lead.click();
    await waitForCalls(page, 'security_screen_recording_open', 1);
    await cancel.click();
    const [hide] = await waitForCalls(page, 'plugin:window|hide', 1);
    assert.deepEqual(hide.args, { label: 'screen-capture-auth' });
    assert.equal((await calls()).filter((c) => c.cmd === 'security_screen_recording_open').length, 1);
    await page.close();
  });
});
