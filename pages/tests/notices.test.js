import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { describeNative, noticeHtml, packageDirOf } from '../build/notices.js';

describe('the notice pages', () => {
  it.each([
    ['/r/node_modules/react/index.js', '/r/node_modules/react'],
    ['\0/r/node_modules/@sentry/core/build/esm/index.js?commonjs-proxy', '/r/node_modules/@sentry/core'],
    ['/r/node_modules/a/node_modules/b/x.js', '/r/node_modules/a/node_modules/b'],
    ['node_modules/pretendard/dist/web/variable/woff2/PretendardVariable.woff2', 'node_modules/pretendard'],
    ['/r/src/main.jsx', null],
  ])('finds the package of %s', (id, dir) => {
    expect(packageDirOf(id)).toBe(dir);
  });

  it('is one pre with line breaks, single-quoted links and a section per package', () => {
    const html = noticeHtml([
      { name: 'a', version: '1.0.0', licence: 'MIT', repo: 'o/a', home: "https://a.example/x'y", attribution: ['Copyright (c) A <a@x>'], text: 'MIT\n<b>text</b>' },
      { name: 'b', version: '2.0.0', licence: 'ISC', repo: 'o/b', home: 'https://b.example', attribution: ['Copyright B'], text: 'ISC' },
    ]);
    expect(html.startsWith('<html><head></head><body><pre>')).toBe(true);
    expect(html.trimEnd().endsWith('=====</pre></body></html>')).toBe(true);
    expect(html).not.toContain('\n<');
    expect(html.match(/=====/g)).toHaveLength(3);
    expect(html).toContain("<a href='https://a.example/x%27y'>");
    expect(html).toContain('Copyright (c) A &lt;a@x&gt;');
    expect(html).toContain('&lt;b&gt;text&lt;/b&gt;');
    expect(html).not.toContain('<b>');
  });
});

describe('the linked libraries in the notice pages', () => {
  const withDocs = (records, run) => {
    const root = mkdtempSync(join(tmpdir(), 'notices-'));
    try {
      for (const [pkg, text] of Object.entries(records)) {
        mkdirSync(join(root, pkg));
        writeFileSync(join(root, pkg, 'copyright'), text);
      }
      return run(root);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  };
  const entry = { name: 'WebKitGTK', packages: ['libweb-0', 'libjsc-0'], home: 'https://webkit.example/', licence: 'LGPL-2.1-or-later' };
  const version = (pkg) => `v-${pkg}`;

  it.each([
    ['one record per package, the same text once', { 'libweb-0': 'Copyright: A\r\nLGPL\n', 'libjsc-0': 'Copyright: A\nLGPL' }, 'Copyright: A\nLGPL', []],
    ['both records when they differ', { 'libweb-0': 'web', 'libjsc-0': 'jsc' }, 'web\n\njsc', []],
    ['the licence and home page where the system keeps no record', {}, 'Licensed under LGPL-2.1-or-later; see https://webkit.example/', ['libweb-0', 'libjsc-0']],
  ])('%s', (_name, records, text, missing) => {
    const described = withDocs(records, (docRoot) => describeNative(entry, { docRoot, version }));
    expect(described.missing).toEqual(missing);
    expect(described.section).toEqual({
      name: 'libweb-0, libjsc-0',
      version: 'v-libweb-0',
      licence: 'LGPL-2.1-or-later',
      repo: 'WebKitGTK',
      home: 'https://webkit.example/',
      attribution: [],
      text,
    });
  });
});
