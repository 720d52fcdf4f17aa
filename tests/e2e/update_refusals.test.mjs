// Updates the program must not take, and a host that never quite delivers: an installed 1.4.0
// (started as <prefix>/current/bin/tarova-didi) against the stand-in's update host, which offers a
// 1.5.0 signed with the build's test key but spoiled in one way or another.
//
// A refused package leaves "current" on 1.4.0, which still starts; the welcome page says the update
// could not be verified, and the refusal is told once on standard error and once at the crash
// tunnel, with its reason. A download that trickles ends in the network-error view, a forced update
// included. The page is driven and read through the engine's inspector.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, readlinkSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { BUILD, cleanup, installBuild, launchApp, makeTempDir, run, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, '..', '..');
const TEST_KEY = join(BUILD, 'test-keys', 'updater.key');
const TEXTS = JSON.parse(readFileSync(join(ROOT, 'pages', 'src', 'langs', 'en.json'), 'utf8'));
// The rate floor's window in this file's runs, instead of 30 s.
const PACE_WINDOW_MS = 2000;

let x;
let standin;
// What the packages hold as their program: it answers the self-check as 1.5.0 would, so that each
// package fails for its one spoiled part alone, and it keeps the packages small.
let answering;

before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  answering = join(makeTempDir('tarova-program-'), 'tarova-didi');
  writeFileSync(answering, '#!/bin/sh\necho 1.5.0\n', { mode: 0o755 });
});
after(cleanup);

/**
 * A 1.5.0 package on the update host, signed with the test key: a version folder staged from the
 * build with the answering program, changed by `spoil(folder)` (which may answer more tar options), and its bytes
 * by `cut(bytes)`. Answers { name, signature }.
 */
async function signedPackage(name, { spoil = () => [], cut = (bytes) => bytes } = {}) {
  const folder = join(makeTempDir('tarova-package-'), 'folder');
  await run(join(ROOT, 'scripts', 'stage-version.sh'), [BUILD, '1.5.0', folder, answering]);
  const options = spoil(folder);
  const file = join(standin.packagesDir, name);
  await run('tar', ['--owner=0', '--group=0', '--numeric-owner', '--sort=name', ...options, '-C', folder, '-czf', file, '.']);
  writeFileSync(file, cut(readFileSync(file)));
  await run('minisign', ['-S', '-s', TEST_KEY, '-m', file, '-x', `${file}.minisig`, '-t', `tarova-didi 1.5.0 ${name}`]);
  return { name, signature: readFileSync(`${file}.minisig`).toString('base64') };
}

async function offer(scenario, offered, patch = {}) {
  await standin.reset();
  await standin.set({ ...patch, update: { scenario, package: offered.name, signature: offered.signature } });
}

async function start(installation, env = {}) {
  const address = await inspectorAddress();
  const app = await launchApp({ binary: installation.program, display: x.display, env: { ...inspectorEnv(address), ...env } });
  await app.waitForLine(/^=> version: 1\.4\.0$/, { timeoutMs: 20000 });
  return { app, page: await inspectPage(address, 'app://localhost/welcome') };
}

// The texts of the network-error view, or null while another view is shown.
const ERROR_VIEW = `JSON.stringify([...document.querySelectorAll('section[data-view="network-error"] h2, section[data-view="network-error"] p')].map((e) => e.textContent))`;
const shownError = async (page) => JSON.parse(await page.evaluate(ERROR_VIEW));

/** Presses Update once the gate offers it (enabled), as a click on the button does. */
async function pressUpdate(page) {
  const press = `(() => {
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(TEXTS.desktop.DESKTOP_UPDATE)} && !b.disabled);
    if (!button) return false;
    button.click();
    return true;
  })()`;
  await waitFor(async () => (await page.evaluate(press)) === true, { timeoutMs: 30000, intervalMs: 200, what: 'an Update button to press' });
}

const currentVersion = (installation) => readlinkSync(join(installation.prefix, 'current'));
const leftovers = (installation) => readdirSync(installation.prefix).filter((name) => name.startsWith('.'));

describe('a signed package that the program cannot take', () => {
  const cases = [
    {
      name: 'without the program',
      make: () => signedPackage('no-program.tar.gz', { spoil: (folder) => (rmSync(join(folder, 'bin', 'tarova-didi')), []) }),
      reason: /was refused: the package's program is missing or does not start: bin\/tarova-didi is missing$/,
    },
    {
      name: 'whose program does not start',
      make: () =>
        signedPackage('no-start.tar.gz', {
          spoil: (folder) => (writeFileSync(join(folder, 'bin', 'tarova-didi'), '#!/bin/sh\necho cannot start >&2\nexit 1\n'), []),
        }),
      reason: /was refused: the package's program is missing or does not start: it ended with status 1 \(cannot start\)$/,
    },
    {
      name: 'with a sparse member of 3 GiB',
      make: () => signedPackage('hollow.tar.gz', { spoil: (folder) => (writeFileSync(join(folder, 'hollow'), ''), truncateSync(join(folder, 'hollow'), 3 * 2 ** 30), ['--sparse']) }),
      reason: /was refused: the update package is not a readable \.tar\.gz archive: unpacked size too large$/,
    },
    {
      name: 'that is damaged (cut short, then signed)',
      make: () => signedPackage('damaged.tar.gz', { cut: (bytes) => bytes.subarray(0, bytes.length - 64) }),
      reason: /was refused: the update package is not a readable \.tar\.gz archive: /,
    },
  ];
  for (const c of cases) {
    test(`is refused, said to be unverified once, and the installed version still starts: ${c.name}`, async () => {
      const offered = await c.make();
      const installation = await installBuild('1.4.0');
      await offer('manual', offered);
      const since = await standin.mark();
      const { app, page } = await start(installation);
      const told = app.mark();
      await pressUpdate(page);
      const line = await app.waitForLine(/^=> updater: the package of 1\.5\.0 from \S+ was refused: /, { stream: 'stderr', timeoutMs: 30000, after: told });
      assert.match(line.text, c.reason);
      await waitFor(async () => JSON.stringify(await shownError(page)) === JSON.stringify([TEXTS.desktop.DESKTOP_UPDATE_NOT_VERIFIED, TEXTS.error.ERROR_TEMPORARY_RETRY]), {
        what: 'the not-verified view',
        timeoutMs: 20000,
      });
      const reported = async () =>
        (await standin.envelopes({ since }))
          .flatMap((e) => e.items)
          .map((item) => item.payload?.message?.formatted)
          .filter((m) => typeof m === 'string' && m.includes('was refused'));
      await waitFor(async () => (await reported()).length > 0, { what: 'the refusal at the tunnel', timeoutMs: 20000 });
      page.close();
      assert.equal(currentVersion(installation), '1.4.0');
      assert.deepEqual(leftovers(installation), [], 'the staging is gone');
      await app.stop();
      // Once each: the page answered after the report, and the program has ended, its reports sent.
      assert.equal(app.lines.filter((l, i) => i >= told && l.stream === 'stderr' && /was refused/.test(l.text)).length, 1);
      assert.equal((await reported()).length, 1);
      assert.match((await reported())[0], c.reason);

      const again = await launchApp({ binary: installation.program, display: x.display });
      await again.waitForLine(/^=> version: 1\.4\.0$/, { timeoutMs: 20000 });
      await again.stop();
    });
  }
});

test('a package host that trickles ends in the network-error view, a forced update included', async () => {
  const offered = await signedPackage('trickled.tar.gz');
  const installation = await installBuild('1.4.0');
  await offer('forced', offered, { packages: { mode: 'trickle' } });
  const { app, page } = await start(installation, { TAROVA_TEST_DOWNLOAD_WINDOW_MS: String(PACE_WINDOW_MS) });
  await pressUpdate(page);
  await standin.waitForRequests({ host: 'update', path: `/packages/${offered.name}` }, { count: 1, timeoutMs: 10000 });
  await waitFor(async () => JSON.stringify(await shownError(page)) === JSON.stringify([TEXTS.desktop.DESKTOP_NETWORK_ERROR_1, TEXTS.desktop.DESKTOP_NETWORK_ERROR_2]), {
    what: 'the network-error view',
    timeoutMs: 30000,
  });
  const retry = `[...document.querySelectorAll('section[data-view="network-error"] a[role="button"]')].some((a) => a.textContent === ${JSON.stringify(TEXTS.desktop.DESKTOP_RETRY.trim())})`;
  assert.equal(await page.evaluate(retry), true, 'Retry is offered');
  page.close();
  assert.equal(currentVersion(installation), '1.4.0');
  await app.stop();
});
