// Writes the open-source notice pages from what the build actually ships: every npm package with
// code, styles or files in the bundle, with the licence text that the package itself carries, and
// the C and C++ libraries that the program links (native-libraries.json), with the copyright
// record that the system's package of each carries.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const NOTICE_FILES = ['win_1.2.1.html', 'mac_1.2.1.html'];

const HEADER =
  'This application may contain open source software, whose notices and licences follow.\n' +
  'We thank the open source community for the software it shares.';

// For the few packages that ship no licence file: the standard text of their declared licence.
const STANDARD_TEXTS = {
  MIT: (holder) => `MIT License

Copyright (c) ${holder}

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`,
};

const PACKAGE_IN_PATH = /node_modules\/((?:@[^/]+\/)?[^/]+)\//g;

/** The directory of the innermost package that a module id or file name lies in, if any. */
export function packageDirOf(id) {
  const path = String(id).replace(/^\0/, '').replace(/\\/g, '/');
  let match;
  let last = null;
  PACKAGE_IN_PATH.lastIndex = 0;
  while ((match = PACKAGE_IN_PATH.exec(path)) !== null) last = match;
  if (!last) return null;
  return path.slice(0, last.index + last[0].length - 1);
}

function authorName(author) {
  if (!author) return '';
  if (typeof author === 'string') return author.replace(/\s*[<(].*$/, '').trim();
  return author.name || '';
}

function repository(pkg) {
  let url = typeof pkg.repository === 'string' ? pkg.repository : pkg.repository?.url;
  if (!url) return { name: pkg.name, url: '' };
  url = url.replace(/^git\+/, '').replace(/\.git$/, '').replace(/^git:\/\//, 'https://');
  url = url.replace(/^git@github\.com:/, 'https://github.com/').replace(/^ssh:\/\/git@/, 'https://');
  if (/^github:/.test(url)) url = 'https://github.com/' + url.slice(7);
  else if (/^[\w.-]+\/[\w.-]+$/.test(url)) url = 'https://github.com/' + url;
  const github = url.match(/^https?:\/\/github\.com\/([^/]+\/[^/#?]+)/);
  return { name: github ? github[1] : pkg.name, url };
}

function licenceFiles(dir) {
  const names = readdirSync(dir).filter((f) => /^(licen[cs]e|copying)/i.test(f));
  if (names.length) return names.map((f) => join(dir, f));
  const dist = join(dir, 'dist');
  if (existsSync(dist)) return readdirSync(dist).filter((f) => /^licen[cs]e/i.test(f)).map((f) => join(dist, f));
  return [];
}

/** What a notice page says about one package. */
export function describePackage(dir) {
  const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  const repo = repository(pkg);
  const home = [pkg.homepage, repo.url, `https://www.npmjs.com/package/${pkg.name}`].find(
    (u) => typeof u === 'string' && /^https?:\/\//.test(u),
  );
  let text = licenceFiles(dir)
    .map((f) => readFileSync(f, 'utf8').replace(/\r\n/g, '\n').trim())
    .join('\n\n');
  const spdx = typeof pkg.license === 'string' ? pkg.license : pkg.license?.type || 'UNKNOWN';
  if (!text) {
    const standard = STANDARD_TEXTS[spdx];
    if (!standard) throw new Error(`${pkg.name}: no licence file and no standard text for ${spdx}`);
    text = standard(authorName(pkg.author) || `the ${pkg.name} authors`).trim();
  }
  const attribution = [
    ...new Set(text.split('\n').map((l) => l.trim()).filter((l) => /^(copyright\b|\(c\)|©)/i.test(l))),
  ];
  if (!attribution.length) attribution.push(`${pkg.name} by ${authorName(pkg.author) || 'its authors'}`);
  return { name: pkg.name, version: pkg.version, licence: spdx, repo: repo.name, home, attribution, text };
}

export const NATIVE_LIBRARIES = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'native-libraries.json'), 'utf8'),
);

/** The installed version of a system package, or "unknown". */
export function systemPackageVersion(pkg) {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim() || 'unknown';
  } catch (_) {
    return 'unknown';
  }
}

/**
 * What a notice page says about one linked library: the copyright records of its packages, or,
 * where the system keeps none, its licence and home page (`missing` then names the package).
 */
export function describeNative(entry, { docRoot = '/usr/share/doc', version = systemPackageVersion } = {}) {
  const texts = [];
  const missing = [];
  for (const pkg of entry.packages) {
    const file = join(docRoot, pkg, 'copyright');
    if (!existsSync(file)) {
      missing.push(pkg);
      continue;
    }
    const text = readFileSync(file, 'utf8').replace(/\r\n/g, '\n').trim();
    if (!texts.includes(text)) texts.push(text);
  }
  const text = texts.length ? texts.join('\n\n') : `Licensed under ${entry.licence}; see ${entry.home}`;
  const section = {
    name: entry.packages.join(', '),
    version: version(entry.packages[0]),
    licence: entry.licence,
    repo: entry.name,
    home: entry.home,
    attribution: [],
    text,
  };
  return { section, missing };
}

const escapeHtml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const link = (url) => `<a href='${encodeURI(url).replace(/'/g, '%27')}'>${escapeHtml(url)}</a>`;

/** One notice page: a <pre> with <br> line breaks, one section per package between "=====". */
export function noticeHtml(packages) {
  const lines = [escapeHtml(HEADER), ''];
  for (const p of packages) {
    lines.push('=====');
    lines.push(escapeHtml(`${p.repo} (${p.name} ${p.version}, ${p.licence})`));
    lines.push(link(p.home));
    for (const a of p.attribution) lines.push(escapeHtml(a));
    lines.push('');
    lines.push(escapeHtml(p.text));
    lines.push('');
  }
  lines.push('=====');
  return `<html><head></head><body><pre>${lines.join('\n').split('\n').join('<br>')}</pre></body></html>\n`;
}

/** The Vite plugin: emits both notice pages next to the built files. */
export function noticePages() {
  return {
    name: 'notice-pages',
    apply: 'build',
    generateBundle(_options, bundle) {
      const dirs = new Set();
      for (const output of Object.values(bundle)) {
        if (output.type === 'chunk') {
          for (const [id, info] of Object.entries(output.modules)) {
            if (info.renderedLength > 0 || /\.css($|\?)/.test(id)) dirs.add(packageDirOf(id));
          }
        } else {
          for (const name of output.originalFileNames || []) dirs.add(packageDirOf(name));
        }
      }
      // CSS that the bundle carries (a package's stylesheet) counts as shipped as well.
      for (const id of this.getModuleIds()) {
        if (/\.css($|\?)/.test(id) && this.getModuleInfo(id)?.isIncluded !== false) dirs.add(packageDirOf(id));
      }
      dirs.delete(null);
      const packages = [...dirs]
        .map((dir) => (dir.startsWith('/') ? dir : join(process.cwd(), dir)))
        .filter((dir, i, all) => all.indexOf(dir) === i)
        .map(describePackage)
        .sort((a, b) => a.name.localeCompare(b.name));
      const native = NATIVE_LIBRARIES.map((entry) => {
        const { section, missing } = describeNative(entry);
        if (missing.length) this.warn(`no copyright record of ${missing.join(', ')} for the notice pages`);
        return section;
      });
      const html = noticeHtml([...packages, ...native]);
      for (const fileName of NOTICE_FILES) this.emitFile({ type: 'asset', fileName, source: html });
    },
  };
}
