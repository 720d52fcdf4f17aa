// The update gate of the real program, installed as a user has it: version 1.4.0 in a prefix with a
// "current" link, started as <prefix>/current/bin/tarova-didi, against the stand-in's update host,
// which offers 1.5.0 (the build's tarova-didi-next, packaged and signed with the build's test key).
//
// What the welcome page does is read from the program's call traces ("=> call welcome ..."), the
// stand-in's request records and the X windows; what only the picture tells (which footer is up, how
// far the bar is filled) from screenshots, at places that follow from the page's style sheets.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, readlinkSync, realpathSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  BINARY,
  BUILD,
  cleanup,
  descendants,
  installBuild,
  isBlank,
  launchApp,
  readPixels,
  run,
  startStandin,
  startXvfb,
  waitFor,
} from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';
import { callPattern } from './lib/trace_lines.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '..', '..');
const NEXT_PROGRAM = join(BUILD, 'bin', 'tarova-didi-next');
const TEST_KEY = join(BUILD, 'test-keys', 'updater.key');
const ARCH = { x64: 'x86_64', arm64: 'aarch64' }[process.arch] ?? process.arch;
const checkPath = (version) => `/update/linux/${ARCH}/${version}`;

// Where the welcome window (790 x 407) draws its parts. The page is padded 24 px at the top and
// 28 px elsewhere and the carousel takes 320 px of it, so the content column runs from x 348 to 762
// and from y 24 to 379. Its footer sits 12 px above the bottom, padded 12 px, with buttons 40 px
// high and 184 px wide, right-aligned 12 px apart. The network-error view fills the padded page,
// centred (x 395): at its foot, padded 12 px, the 248 px wide Cancel update button, and 12 px above
// it the Retry link (13 px text padded 8 px). The updating view's bar is 200 px wide, centred.
const FOOTER_LEFT = { x: 382, y: 315, width: 184, height: 40 }; // Later or Exit
const FOOTER_RIGHT = { x: 578, y: 315, width: 184, height: 40 }; // Update (or the waiting button)
const CANCEL_BUTTON = { x: 271, y: 327, width: 248, height: 40 };
const RETRY_LINK = { x: 395, y: 299 };
const PROGRESS_COLUMN = { x: 295, y: 0, width: 200, height: 407 };
const BAR_FILL = { r: 0x11, g: 0x8d, b: 0xff }; // --color-background-accent
const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

let x;
let standin;
let offered; // { name, signature } of the 1.5.0 package on the update host
let untouched; // a 1.4.0 install for the cases that install nothing

before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  const { stdout } = await run(
    join(ROOT, 'scripts', 'package.sh'),
    [BUILD, '1.5.0', standin.packagesDir, TEST_KEY, NEXT_PROGRAM],
    { timeoutMs: 120000 },
  );
  const [file, signature] = stdout.trim().split('\n');
  offered = { name: basename(file), signature };
  untouched = await install();
});
after(cleanup);

/** A fresh prefix with 1.4.0 of this build as its current version. */
const install = () => installBuild('1.4.0');

const currentVersion = (installation) => readlinkSync(join(installation.prefix, 'current'));

/** The stand-in afresh, offering the 1.5.0 package as a `scenario` update, with more settings from `patch`. */
async function offer(scenario, patch = {}) {
  await standin.reset();
  await standin.set({
    ...patch,
    update: { scenario, package: offered.name, signature: offered.signature, ...patch.update },
  });
}

async function start(installation, options = {}) {
  const app = await launchApp({ binary: installation.program, display: x.display, ...options });
  await app.waitForLine(/^=> version: 1\.4\.0$/, { timeoutMs: 20000 });
  return app;
}

const welcomeCall = (cmd) => callPattern({ label: 'welcome', origin: 'app://localhost', command: cmd, admitted: true });

/** How many times the welcome page sent `cmd`, in the lines before `until` (a line index) or in all. */
function welcomeCalls(app, cmd, until = Infinity) {
  const pattern = welcomeCall(cmd);
  return app.lines.filter((line, i) => i < until && line.stream === 'stderr' && pattern.test(line.text)).length;
}

const shot = (name) => x.screenshot('welcome', `update-gate-${name}.png`);

/** `signature` (Base64 of a minisign file) with one byte of its signature changed: it no longer verifies. */
function tampered(signature) {
  const lines = Buffer.from(signature, 'base64').toString('utf8').split('\n');
  const blob = Buffer.from(lines[1], 'base64');
  blob[20] ^= 0xff; // past the algorithm and the key id
  lines[1] = blob.toString('base64');
  return Buffer.from(lines.join('\n')).toString('base64');
}

/** Waits until the welcome footer holds two buttons (the gate), not the one waiting button. */
async function waitForGate(name) {
  await waitFor(
    async () => {
      const file = await shot(name);
      return !(await isBlank(file, { region: FOOTER_LEFT })) && !(await isBlank(file, { region: FOOTER_RIGHT }));
    },
    { timeoutMs: 30000, intervalMs: 300, what: 'the update gate with two buttons' },
  );
}

/** Clicks `point` of the welcome window until the page has sent `cmd` since the first click. */
async function clickFor(app, point, cmd) {
  const after = app.mark();
  await waitFor(
    async () => {
      await x.click({ window: 'welcome', ...point });
      return app.waitForLine(welcomeCall(cmd), { stream: 'stderr', timeoutMs: 1500, after }).then(
        () => true,
        () => false,
      );
    },
    { timeoutMs: 15000, intervalMs: 0, what: `a click that makes the welcome page send ${cmd}` },
  );
}

/** The filled share of the updating view's progress bar in a screenshot; null when there is no bar. */
async function filledShare(file) {
  const pixels = await readPixels(file, { region: PROGRESS_COLUMN });
  const isFill = ({ r, g, b }) => Math.abs(r - BAR_FILL.r) + Math.abs(g - BAR_FILL.g) + Math.abs(b - BAR_FILL.b) < 30;
  let widest = 0;
  for (let row = 0; row < pixels.height; row += 1) {
    let filled = 0;
    for (let col = 0; col < pixels.width; col += 1) if (isFill(pixels.at(col, row))) filled += 1;
    widest = Math.max(widest, filled);
  }
  return widest === 0 ? null : widest / pixels.width;
}

/** The pids below `pid` that have ended but were never collected. */
function zombiesBelow(pid) {
  return descendants(pid).filter((child) => {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
    } catch {
      return false;
    }
  });
}

const packageRequests = () => standin.requests({ host: 'update', path: `/packages/${offered.name}` });

describe('update gate', () => {
  test('with no update due and a logged-in page the main window opens without a click', async () => {
    await offer('none');
    const app = await start(untouched);
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
    await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: 10000 });
    assert.equal(welcomeCalls(app, 'show_main'), 1);
    assert.ok((await standin.requests({ host: 'update', path: checkPath('1.4.0') })).length > 0, 'the program asked');
    await app.stop();
  });

  for (const mode of ['refuse', 'reset']) {
    test(`with the update host unreachable (${mode}) the main window still opens`, async () => {
      await offer('manual', { unreachable: { update: mode } });
      const app = await start(untouched);
      await x.waitForWindow('main', { pid: app.pid, timeoutMs: 45000 });
      await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: 10000 });
      assert.ok(welcomeCalls(app, 'plugin:updater|check') > 0, 'the welcome page checked');
      await app.stop();
    });
  }

  test('a manual update offers Later and Update; Later opens the main window and installs nothing', async () => {
    await offer('manual');
    const app = await start(untouched);
    await waitForGate('manual');
    assert.equal(await x.findWindow('main', { pid: app.pid, viewable: true }), null, 'the gate holds the main window back');
    await clickFor(app, centre(FOOTER_LEFT), 'show_main');
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 10000 });
    await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: 10000 });
    assert.equal(welcomeCalls(app, 'plugin:updater|download_and_install'), 0);
    assert.deepEqual(await packageRequests(), []);
    assert.equal(currentVersion(untouched), '1.4.0');
    await app.stop();
  });

  test('a forced update offers Exit and Update; Exit ends the program', async () => {
    await offer('forced');
    const app = await start(untouched);
    await waitForGate('forced');
    assert.equal(await x.findWindow('main', { pid: app.pid, viewable: true }), null);
    await clickFor(app, centre(FOOTER_LEFT), 'terminate');
    const ended = await Promise.race([app.exited, new Promise((resolve) => setTimeout(resolve, 10000, null))]);
    assert.deepEqual(ended, { code: 0, signal: null }, 'the program ended by itself');
    assert.equal(welcomeCalls(app, 'show_main'), 0, 'no way to the main window but Update');
    assert.deepEqual(await packageRequests(), []);
  });
});

describe('an update the program cannot install', () => {
  // Not started from an install prefix (the build's own program), or from a prefix the user cannot
  // write: no update can be put in place, so none is offered, and a forced one locks nobody out.
  const cases = [
    ['the program not started from an install', async () => ({ program: BINARY, restore: () => {} })],
    [
      'an install whose prefix the user cannot write',
      async () => {
        const installation = await install();
        chmodSync(installation.prefix, 0o555);
        return { program: installation.program, restore: () => chmodSync(installation.prefix, 0o755) };
      },
      { skip: process.getuid?.() === 0 ? 'root writes any folder' : false },
    ],
  ];
  for (const [name, prepare, options] of cases) {
    test(`is not offered, a forced one included: ${name}`, options ?? {}, async () => {
      await offer('forced');
      const { program, restore } = await prepare();
      try {
        const app = await start({ program });
        await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
        await x.waitForWindowHidden('welcome', { pid: app.pid, timeoutMs: 10000 });
        assert.ok(welcomeCalls(app, 'check_valid_installed') >= 1, 'the gate asked');
        assert.equal(welcomeCalls(app, 'show_main'), 1);
        assert.deepEqual(await standin.requests({ host: 'update', path: '/update/type' }), [], 'no update type asked for');
        await app.stop();
      } finally {
        restore();
      }
    });
  }
});

describe('installing the update', () => {
  test('Update downloads with progress, switches the version and restarts into it', async () => {
    const installation = await install();
    await offer('manual', { packages: { mode: 'hold' } });
    const app = await start(installation);
    await waitForGate('before-update');
    await clickFor(app, centre(FOOTER_RIGHT), 'plugin:updater|download_and_install');
    // Asked before the gate offered the update, and again when Update was pressed.
    assert.equal(welcomeCalls(app, 'check_valid_installed'), 2);
    assert.equal(welcomeCalls(app, 'listen_update_event'), 1);

    // The stand-in holds the download at half the package, and the bar stands at half.
    await standin.waitForRequests({ host: 'update', path: `/packages/${offered.name}` }, { count: 1, timeoutMs: 10000 });
    let share = null;
    await waitFor(
      async () => {
        share = await filledShare(await shot('half-downloaded'));
        return share !== null && Math.abs(share - 0.5) < 0.05;
      },
      { timeoutMs: 8000, intervalMs: 200, what: 'the progress bar at half' },
    ).catch((error) => {
      throw new Error(`${error.message}; filled share ${share}`);
    });
    assert.equal(currentVersion(installation), '1.4.0', 'nothing switched during the download');
    await standin.set({ packages: { mode: 'ok' } });

    // The process restarts into the new version, reached through "current".
    await app.waitForLine(/^=> version: 1\.5\.0$/, { timeoutMs: 30000 });
    assert.equal(currentVersion(installation), '1.5.0');
    assert.equal(realpathSync(`/proc/${app.pid}/exe`), join(realpathSync(installation.prefix), '1.5.0', 'bin', 'tarova-didi'));
    // It asks with its own version, finds nothing newer and opens the main window by itself.
    await standin.waitForRequests({ host: 'update', path: checkPath('1.5.0') }, { count: 1, timeoutMs: 20000 });
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
    assert.equal(welcomeCalls(app, 'show_main'), 1);
    // The replaced version's folder goes at the new start, and its web processes are collected.
    await waitFor(() => !existsSync(join(installation.prefix, '1.4.0')), { timeoutMs: 10000, what: '1.4.0 removed' });
    await waitFor(() => zombiesBelow(app.pid).length === 0, { timeoutMs: 10000, what: 'no uncollected child' });
    await app.stop();
  });

  test('a package that fails its signature check is reported and said to be unverified; Retry checks anew and fetches only a package that replaces it', async () => {
    const installation = await install();
    const bad = tampered(offered.signature);
    await offer('manual', { update: { signature: bad } });
    const address = await inspectorAddress();
    const app = await start(installation, { env: inspectorEnv(address) });
    await waitForGate('before-unverified');
    const since = await standin.mark();
    await clickFor(app, centre(FOOTER_RIGHT), 'plugin:updater|download_and_install');
    await app.waitForLine(/^=> updater: the package of 1\.5\.0 from \S+ failed its signature check: the package signature does not verify$/, {
      stream: 'stderr',
      timeoutMs: 30000,
    });
    const reported = async () =>
      (await standin.envelopes({ since }))
        .flatMap((e) => e.items)
        .map((item) => item.payload?.message?.formatted)
        .filter((m) => typeof m === 'string' && m.includes('failed its signature check'));
    await waitFor(async () => (await reported()).length === 1, { what: 'the failed check at the tunnel', timeoutMs: 20000 });
    assert.match((await reported())[0], /^updater: the package of 1\.5\.0 from \S+ failed its signature check: the package signature does not verify$/);

    const texts = JSON.parse(readFileSync(join(ROOT, 'pages', 'src', 'langs', 'en.json'), 'utf8'));
    const page = await inspectPage(address, 'app://localhost/welcome');
    const shown = `JSON.stringify([...document.querySelectorAll('section[data-view="network-error"] h2, section[data-view="network-error"] p')].map((e) => e.textContent))`;
    const unverified = JSON.stringify([texts.desktop.DESKTOP_UPDATE_NOT_VERIFIED, texts.error.ERROR_TEMPORARY_RETRY]);
    await waitFor(async () => (await page.evaluate(shown)) === unverified, { what: 'the not-verified view', timeoutMs: 20000 });
    await waitFor(async () => !(await isBlank(await shot('unverified'), { region: CANCEL_BUTTON })), { what: 'the view drawn', timeoutMs: 20000 });
    page.close();

    // Retry checks anew: the same package, offered again, is not fetched again.
    const checks = (await standin.requests({ host: 'update', path: checkPath('1.4.0') })).length;
    await clickFor(app, RETRY_LINK, 'plugin:updater|check');
    await waitFor(async () => (await standin.requests({ host: 'update', path: checkPath('1.4.0') })).length > checks, {
      what: 'the new check at the update host',
      timeoutMs: 20000,
    });
    // A corrected release in its place: the next Retry's check finds it, and only it is fetched.
    // Had the first Retry fetched the package again, it would show among the requests by the restart.
    await standin.set({ update: { scenario: 'manual', package: offered.name, signature: offered.signature } });
    const marked = app.mark();
    await clickFor(app, RETRY_LINK, 'plugin:updater|check');
    const restarted = await app.waitForLine(/^=> version: 1\.5\.0$/, { timeoutMs: 60000, after: marked });
    assert.equal(currentVersion(installation), '1.5.0');
    assert.equal(welcomeCalls(app, 'plugin:updater|download_and_install', restarted.index), 2);
    assert.equal((await packageRequests()).length, 2, 'the bad package once, then the corrected one');
    await app.stop();
  });

  test('a failed download offers Retry, which installs the same pending update', async () => {
    const installation = await install();
    await offer('manual', { packages: { mode: 'truncate' } });
    const app = await start(installation);
    await waitForGate('before-failure');
    const checks = welcomeCalls(app, 'plugin:updater|check');
    await clickFor(app, centre(FOOTER_RIGHT), 'plugin:updater|download_and_install');
    await waitFor(async () => !(await isBlank(await shot('download-failed'), { region: CANCEL_BUTTON })), {
      timeoutMs: 20000,
      intervalMs: 300,
      what: 'the network-error view with Cancel update',
    });
    assert.equal(currentVersion(installation), '1.4.0', 'the installed version stays');

    await standin.set({ packages: { mode: 'ok' } });
    await clickFor(app, RETRY_LINK, 'plugin:updater|download_and_install');
    const restarted = await app.waitForLine(/^=> version: 1\.5\.0$/, { timeoutMs: 30000 });
    assert.equal(currentVersion(installation), '1.5.0');
    assert.equal(welcomeCalls(app, 'plugin:updater|download_and_install', restarted.index), 2);
    assert.equal(welcomeCalls(app, 'plugin:updater|check', restarted.index), checks, 'the same pending update, no new check');
    assert.equal((await packageRequests()).length, 2, 'a cut download, then a whole one');
    await app.stop();
  });
});
