// Where the program keeps the user's settings when HOME is not set (the password database's home,
// or nowhere), and what its crash reports leave out: the secrets of an address and the folders that
// name the user.
//
// The homes of the password database are the machine's own: each such start runs in a mount
// namespace of its own (unshare -m) with a private tmpfs on that home, and what the program wrote
// there is read through /proc/PID/root while it runs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { BINARY, BUILD, cleanup, launchApp, makeTempDir, run, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { inspectorAddress, inspectorEnv, inspectPage } from './lib/inspector.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const STORE = join('.local', 'share', 'com.tarova-didi', 'tarova-didi-store.bin');
const TEST_KEY = join(BUILD, 'test-keys', 'updater.key');
const PAGE_WAIT = 60000;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
});
after(cleanup);

// The password database's home of the user the tests run as (what the program finds without HOME).
const PASSWORD_HOME = userInfo().homedir;
const privateMounts = spawnSync('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs tmpfs /mnt'], { stdio: 'ignore' }).status === 0;
const skipWithoutMounts = privateMounts ? false : 'needs unshare -m and mount (run as root)';

const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

/**
 * A launcher that starts the program in a mount namespace of its own, with a private tmpfs on the
 * password database's home and, when `passwd` is given, that text as /etc/passwd. The program keeps
 * the launcher's pid (unshare and sh exec it).
 */
function privateHomeLauncher({ passwd } = {}) {
  const dir = makeTempDir('tarova-home-');
  const mounts = [`mount -t tmpfs -o mode=0700 tmpfs ${quote(PASSWORD_HOME)}`];
  if (passwd !== undefined) {
    writeFileSync(join(dir, 'passwd'), passwd);
    mounts.push(`mount --bind ${quote(join(dir, 'passwd'))} /etc/passwd`);
  }
  const script = join(dir, 'launch');
  const inner = `${mounts.join(' && ')} && exec "$0" "$@"`;
  writeFileSync(script, `#!/bin/sh\nexec unshare -m --propagation private sh -c ${quote(inner)} ${quote(BINARY)} "$@"\n`, { mode: 0o755 });
  return script;
}

/** /etc/passwd with this user's home field emptied: the database names no home for them. */
function passwdWithoutHome() {
  const uid = String(process.getuid());
  return readFileSync('/etc/passwd', 'utf8')
    .split('\n')
    .map((line) => {
      const fields = line.split(':');
      if (fields.length < 7 || fields[2] !== uid) return line;
      fields[5] = '';
      return fields.join(':');
    })
    .join('\n');
}

/** The settings page of a started program, with the exit section opened; `choose` clicks a quit choice. */
async function settingsPage(address) {
  const page = await inspectPage(address, 'app://localhost/setting', { timeoutMs: PAGE_WAIT });
  const opener = `document.querySelector('[data-section="exit"] [role="button"]')`;
  await waitFor(() => page.evaluate(`!!${opener}`), { timeoutMs: PAGE_WAIT, what: 'the settings page drawn' });
  await page.evaluate(`${opener}.click()`);
  return {
    page,
    choose: (value) => page.evaluate(`document.querySelector('input[name="exitType"][value="${value}"]').click()`),
    checked: () => page.evaluate(`document.querySelector('input[name="exitType"]:checked')?.value ?? null`),
    text: () => page.evaluate('document.body.innerText'),
  };
}

describe('without HOME', { skip: skipWithoutMounts }, () => {
  test("the settings are saved under the password database's home", async () => {
    const address = await inspectorAddress();
    const app = await launchApp({
      binary: privateHomeLauncher(),
      display: x.display,
      env: { ...inspectorEnv(address), HOME: null, XDG_DATA_HOME: null },
    });
    await app.waitForLine(/^=> version: /, { timeoutMs: 30000 });
    const settings = await settingsPage(address);
    await settings.choose('terminate');
    const stored = join('/proc', String(app.pid), 'root', PASSWORD_HOME.replace(/^\//, ''), STORE);
    await waitFor(() => existsSync(stored) && JSON.parse(readFileSync(stored, 'utf8')).quitType === 'terminate', {
      timeoutMs: 20000,
      what: `"terminate" stored in ${stored}`,
    });
    assert.equal(await settings.checked(), 'terminate');
    assert.ok(!(await settings.text()).includes('Your choice could not be saved.'));
    settings.page.close();
    await app.stop();
  });

  test('and with no home in the password database, nothing is saved and the settings say so', async () => {
    const address = await inspectorAddress();
    const app = await launchApp({
      binary: privateHomeLauncher({ passwd: passwdWithoutHome() }),
      display: x.display,
      env: { ...inspectorEnv(address), HOME: null, XDG_DATA_HOME: null },
    });
    await app.waitForLine(/^settings store: there is no folder to keep the settings in/, { stream: 'stderr', timeoutMs: 30000 });
    const settings = await settingsPage(address);
    await settings.choose('terminate');
    await waitFor(async () => (await settings.text()).includes('Your choice could not be saved.'), {
      timeoutMs: 20000,
      what: 'the notice that the choice was not saved',
    });
    // The choice is not made: the page and the store are back at asking.
    await waitFor(async () => (await settings.checked()) === 'answer', { timeoutMs: 20000, what: 'the choice put back' });
    const held = await settings.page.evaluate("__DIDI__.core.invoke('plugin:store|get', { path: 'tarova-didi-store.bin', key: 'quitType' })");
    assert.equal(held?.value, 'answer');
    assert.equal(existsSync(join(app.dirs.cwd, 'tarova-didi-store.bin')), false);
    settings.page.close();
    assert.ok(app.running);
    await app.stop();
  });
});

describe('crash reports of an install under the home', () => {
  test('hold no query or fragment of an address and no path of the home, and still name their objects', async () => {
    const home = join(makeTempDir('tarova-user-'), 'home', 'alice');
    const prefix = join(home, '.local', 'opt', 'tarova-didi');
    const { stdout } = await run(join(ROOT, 'scripts', 'install-prefix.sh'), [BUILD, '1.4.0', prefix]);
    const program = stdout.trim();

    // A package whose signature is another file's: its download fails the check, which is reported
    // with the package's address, here one that carries a token.
    const name = 'private-1.5.0.tar.gz';
    writeFileSync(join(standin.packagesDir, 'other'), 'another file');
    await run('minisign', ['-S', '-s', TEST_KEY, '-m', join(standin.packagesDir, 'other'), '-x', join(standin.packagesDir, 'other.minisig')]);
    writeFileSync(join(standin.packagesDir, name), 'not the signed file');
    const signature = readFileSync(join(standin.packagesDir, 'other.minisig')).toString('base64');
    const url = `${standin.origins.update}/packages/${name}?token=s3cret-token#frag-ment`;
    await standin.set({ update: { scenario: 'manual', package: name, url, signature } });

    const since = await standin.mark();
    const address = await inspectorAddress();
    const app = await launchApp({ binary: program, display: x.display, home, env: inspectorEnv(address) });
    await app.waitForLine(/^=> version: 1\.4\.0$/, { timeoutMs: 30000 });
    const welcome = await inspectPage(address, 'app://localhost/welcome', { timeoutMs: PAGE_WAIT });
    const failure = await welcome.evaluate(`(async () => {
      const update = await __DIDI__.updater.check({});
      return __DIDI__.updater.download({ rid: update.rid }).then(() => 'downloaded', (error) => String(error));
    })()`);
    assert.notEqual(failure, 'downloaded');
    welcome.close();
    const messages = async () =>
      (await standin.envelopes({ since })).map((e) => e.items[0]?.payload).filter((event) => event?.message?.formatted?.includes('failed its signature check'));
    await waitFor(async () => (await messages()).length === 1, { timeoutMs: 20000, what: 'the failed check at the tunnel' });
    const [reported] = await messages();
    assert.ok(reported.message.formatted.includes(`/packages/${name}`), reported.message.formatted);

    // A fatal signal, reported at the next start, with the stack's objects.
    process.kill(app.pid, 'SIGSEGV');
    await app.exited;
    const next = await launchApp({ binary: program, like: app, name: 'next' });
    await waitFor(async () => (await standin.envelopes({ since })).some((e) => e.items[0]?.payload?.level === 'fatal'), {
      timeoutMs: 30000,
      what: 'the fatal event',
    });
    await next.stop();

    const envelopes = await standin.envelopes({ since });
    const events = envelopes.map((e) => e.items[0]).filter((item) => item?.payload?.platform === 'native');
    assert.ok(events.length >= 2, `${events.length} native events`);
    for (const item of events) {
      for (const secret of ['s3cret-token', 'token=', 'frag-ment', home, 'alice/'])
        assert.ok(!item.payloadText.includes(secret), `${secret} in ${item.payloadText}`);
    }
    const fatal = events.find((item) => item.payload.level === 'fatal').payload;
    const [image] = fatal.debug_meta.images;
    assert.equal(image.code_file, '1.4.0/bin/tarova-didi');
    assert.match(image.debug_id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    const packages = fatal.exception.values[0].stacktrace.frames.map((frame) => frame.package).filter(Boolean);
    assert.ok(packages.includes('1.4.0/bin/tarova-didi'), packages.join(', '));
    for (const each of [...packages, ...fatal.debug_meta.images.map((i) => i.code_file)]) assert.ok(!each.startsWith('/'), each);
  });
});
