// The desktop registration: the program's icon in the user's hicolor theme at the sizes its
// folders name, and a desktop entry that names that icon and starts the program by its path: bare
// when it needs no quoting, so that every xdg-open runs it, quoted and escaped when it holds a
// character the entry's rules reserve (and then the script says where such a path cannot start).
// Links opened through the generic xdg-open (no recognised desktop) reach the program, running or not.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { BINARY, cleanup, launchApp, makeTempDir, startStandin, startXvfb } from './lib/harness.mjs';

after(cleanup);

const SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts',
  'register-desktop.sh');
const WEB = 'http://127.0.0.2:18080';

// The folders of the user whose HOME is `home`, as launchApp lays them out.
function userEnv(home) {
  return {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
  };
}

// Runs the script for `program` in a fresh home: that home, its data folder and what the script
// said on standard error.
function registerIn(program, home = makeTempDir('tarova-desktop-')) {
  const env = userEnv(home);
  const done = spawnSync('bash', [SCRIPT, program], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(done.status, 0, done.stderr);
  return { home, data: env.XDG_DATA_HOME, stderr: done.stderr };
}

function register(program) {
  return registerIn(program).data;
}

// Width and height from a PNG's header.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}
test('the icon is installed in hicolor at the size each folder names', () => {
  const data = register('/opt/tarova/bin/tarova-didi');
  for (const size of [32, 128, 256, 512]) {
    const file = join(data, 'icons', 'hicolor', `${size}x${size}`, 'apps', 'tarova-didi.png');
    assert.ok(existsSync(file), file);
    assert.deepEqual(pngSize(file), [size, size], file);
  }
});

test('the desktop entry names the icon and quotes the program path only where it must', () => {
  const cases = [
    { program: '/opt/tarova/bin/tarova-didi', exec: '/opt/tarova/bin/tarova-didi %u' },
    { program: '/home/u_1/app-2.0+x,y:z@w/tarova-didi', exec: '/home/u_1/app-2.0+x,y:z@w/tarova-didi %u' },
    // Inside the quotes " ` $ \ take a backslash, which the entry's string escaping doubles.
    { program: '/home/a b/$x`y"z\\w/tarova-didi',
      exec: String.raw`"/home/a b/\\$x\\` + '`' + String.raw`y\\"z\\\\w/tarova-didi" %u`, said: true },
    { program: "/home/it's/tarova-didi", exec: `"/home/it's/tarova-didi" %u`, said: true },
    { program: '/opt/b(1)/tarova-didi', exec: '"/opt/b(1)/tarova-didi" %u', said: true },
    { program: '/opt/a=b/tarova-didi', exec: '"/opt/a=b/tarova-didi" %u', said: true },
    // %% is a literal % with or without quotes; the generic xdg-open does not undo it.
    { program: '/srv/100%/tarova-didi', exec: '/srv/100%%/tarova-didi %u', said: true },
  ];
  for (const { program, exec, said = false } of cases) {
    const { data, stderr } = registerIn(program);
    const entry = readFileSync(join(data, 'applications', 'tarova-didi.desktop'), 'utf8');
    const lines = entry.trim().split('\n');
    assert.equal(lines[0], '[Desktop Entry]');
    assert.ok(lines.includes('Icon=tarova-didi'), entry);
    assert.ok(lines.includes('MimeType=x-scheme-handler/tarova-didi;'), entry);
    assert.equal(lines.find((l) => l.startsWith('Exec=')), `Exec=${exec}`, program);
    if (said) {
      assert.ok(stderr.includes(program), `${program}: ${stderr}`);
      assert.match(stderr, /xdg-open outside a recognised desktop \(XDG_CURRENT_DESKTOP unset or unknown\) cannot/, program);
    } else {
      assert.equal(stderr, '', program);
    }
  }
});

test('a program path with a line break is refused', () => {
  const home = makeTempDir('tarova-desktop-');
  mkdirSync(join(home, 'data'), { recursive: true });
  assert.throws(() => execFileSync('bash', [SCRIPT, '/opt/x\nExec=evil'], {
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, 'data') },
    stdio: ['ignore', 'pipe', 'pipe'],
  }));
  assert.ok(!existsSync(join(home, 'data', 'applications', 'tarova-didi.desktop')));
});

// The generic xdg-open of xdg-utils, as on openbox, i3 or any session it does not recognise: no
// XDG_CURRENT_DESKTOP and no desktop's own session services on the bus.
describe('a link opened through xdg-open outside a recognised desktop', () => {
  let x;
  let standin;
  before(async () => {
    x = await startXvfb();
    standin = await startStandin();
  });

  const LINK = 'tarova-didi://app/docs?x=1#top';
  // No web browser is started should the handler not be found: the open then fails.
  const xdgOpenEnv = { XDG_CURRENT_DESKTOP: null, DESKTOP_SESSION: null, BROWSER: 'false' };

  test('starts the program, whose main window opens on the link\'s path', async () => {
    await standin.reset();
    const { home } = registerIn(realpathSync(BINARY));
    const opener = await launchApp({ binary: '/usr/bin/xdg-open', args: [LINK], home, display: x.display, env: xdgOpenEnv, name: 'xdg-open' });
    try {
      // The program runs in the opener's place, with its output.
      await opener.waitForLine(/^=> version: /, { timeoutMs: 30000 });
      const [login] = await standin.waitForRequests({ host: 'web', path: '/login' }, { count: 1, timeoutMs: 30000 });
      // The first page is the link's own, query and fragment with it.
      assert.equal(login.query.url, `${WEB}/docs?x=1#top`, login.url);
      await x.waitForWindow('main', { timeoutMs: 30000 });
    } finally {
      await opener.stop();
    }
  });

  test('hands the link to the running program, which sends its path to main', async () => {
    await standin.reset();
    const { home } = registerIn(realpathSync(BINARY));
    const first = await launchApp({ binary: BINARY, home, display: x.display, env: xdgOpenEnv });
    await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
    await standin.queue('/login', [{ listen: 'onNavigateUrl', id: 'listen' }]);
    await standin.waitForReports({ id: 'listen' }, { count: 1, timeoutMs: 15000 });
    try {
      const opener = await launchApp({ binary: '/usr/bin/xdg-open', args: [LINK], like: first, name: 'xdg-open' });
      const { code } = await opener.exited;
      assert.equal(code, 0, opener.stderrLines().join('\n'));
      const [event] = await standin.waitForReports({ kind: 'event', name: 'onNavigateUrl' }, { count: 1, timeoutMs: 15000 });
      assert.equal(event.payload, '/docs');
      assert.ok(first.running, 'the running program took it');
    } finally {
      await first.stop();
    }
  });
});
