// Every shared library that the given programs link, beyond the C and C++ runtime, has its entry in
// the notice pages' list of linked libraries (pages/build/native-libraries.json).
//   node linked_libraries.mjs PROGRAM...
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const LIST = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'pages', 'build', 'native-libraries.json');
// Part of the system's C and C++ runtime, which every program links.
const RUNTIME = /^(libc|libm|libdl|libpthread|librt|libstdc\+\+|libgcc_s|ld-linux[-\w]*)\.so(\.|$)/;

if (process.argv.length < 3) {
  console.error('usage: linked_libraries.mjs PROGRAM...');
  process.exit(2);
}
const listed = new Set(JSON.parse(readFileSync(LIST, 'utf8')).flatMap((lib) => lib.sonames));
const missing = new Map();
for (const program of process.argv.slice(2)) {
  const dynamic = execFileSync('readelf', ['-d', '-W', program], { encoding: 'utf8' });
  for (const [, soname] of dynamic.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)) {
    if (RUNTIME.test(soname) || listed.has(soname)) continue;
    missing.set(soname, [...(missing.get(soname) ?? []), program]);
  }
}
for (const [soname, programs] of missing) console.error(`${soname} (linked by ${programs.join(', ')}) has no entry in ${LIST}`);
process.exit(missing.size ? 1 : 0);
