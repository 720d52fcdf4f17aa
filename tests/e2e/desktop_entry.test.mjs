// The desktop registration: the program's icon in the user's hicolor theme at the sizes its
// folders name, and a desktop entry that names that icon and starts the program by its path, even
// a path with characters that the entry's quoting must escape.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { cleanup, makeTempDir } from './lib/harness.mjs';

after(cleanup);

const SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts',
  'register-desktop.sh');

function register(program) {
  const home = makeTempDir('tarova-desktop-');
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  execFileSync('bash', [SCRIPT, program], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  return join(home, 'data');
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

test('the desktop entry names the icon and quotes the program path', () => {
  const cases = [
    { program: '/opt/tarova/bin/tarova-didi', exec: '"/opt/tarova/bin/tarova-didi" %u' },
    // Inside the quotes " ` $ \ take a backslash, which the entry's string escaping doubles.
    { program: '/home/a b/$x`y"z\\w/tarova-didi',
      exec: String.raw`"/home/a b/\\$x\\` + '`' + String.raw`y\\"z\\\\w/tarova-didi" %u` },
    { program: '/srv/100%/tarova-didi', exec: '"/srv/100%%/tarova-didi" %u' },
  ];
  for (const { program, exec } of cases) {
    const data = register(program);
    const entry = readFileSync(join(data, 'applications', 'tarova-didi.desktop'), 'utf8');
    const lines = entry.trim().split('\n');
    assert.equal(lines[0], '[Desktop Entry]');
    assert.ok(lines.includes('Icon=tarova-didi'), entry);
    assert.ok(lines.includes('MimeType=x-scheme-handler/tarova-didi;'), entry);
    assert.equal(lines.find((l) => l.startsWith('Exec=')), `Exec=${exec}`, program);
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
