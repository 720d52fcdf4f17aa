import { describe, expect, it } from 'vitest';
import { noticeHtml, packageDirOf } from '../build/notices.js';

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
