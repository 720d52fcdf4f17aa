import { renderToStaticMarkup } from 'react-dom/server';
import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { isWebAddress, readHistory, releaseDate, releaseNotes } from '../src/pages/history/entries.js';
import ReleaseNotes from '../src/pages/history/ReleaseNotes.jsx';

// Block separators are whitespace between tags, which the page does not show.
const render = (text) => renderToStaticMarkup(createElement(ReleaseNotes, { text })).replace(/\s*\n\s*/g, '').trim();

describe('the release list', () => {
  it('keeps the objects of a list in order and refuses what is not a list', () => {
    expect(readHistory([{ version: '2' }, 3, null, 'x', [], { version: '1' }])).toEqual([{ version: '2' }, { version: '1' }]);
    expect(readHistory({ version: '1' })).toBeNull();
    expect(readHistory(null)).toBeNull();
    expect(readHistory([])).toEqual([]);
  });

  it.each([
    ['2025-03-05T10:00:00', '2025.3.5'],
    ['2024-12-31T23:59:00', '2024.12.31'],
    ['', ''],
    [undefined, ''],
    [12, ''],
    ['not a date', ''],
  ])('shows the date %s as "%s"', (pubDate, shown) => expect(releaseDate(pubDate)).toBe(shown));

  it.each([
    [{ ko: '# a', en: 'b' }, 'en', 'b'],
    [{ ko: 'only korean' }, 'en', null],
    [{ en: '' }, 'en', null],
    [{ en: 5 }, 'en', null],
    [null, 'en', null],
    ['text', 'en', null],
    [{}, 'constructor', null],
  ])('takes the notes %j in "%s" as %j', (notes, language, text) => expect(releaseNotes(notes, language)).toBe(text));
});

describe('the release notes', () => {
  const cases = [
    ['a paragraph', 'Fixed a crash.', '<p>Fixed a crash.</p>'],
    ['drops a heading with its text', '# New\n\nBody', '<p>Body</p>'],
    ['keeps strong text', 'A **big** fix', '<p>A <strong>big</strong> fix</p>'],
    ['drops emphasis with its text', 'A *small* fix', '<p>A  fix</p>'],
    ['drops code', 'Run `x` now', '<p>Run  now</p>'],
    ['drops raw HTML tags (text between them stays text)', 'A <img src=x onerror=alert(1)> b <script>alert(1)</script>', '<p>A  b alert(1)</p>'],
    ['drops an HTML block', '<div onclick="x()">hi</div>\n\nok', '<p>ok</p>'],
    ['drops images', '![pic](https://x.test/a.png) text', '<p> text</p>'],
    ['drops quotes and rules', '> quoted\n\n---\n\nafter', '<p>after</p>'],
    ['keeps lists', '- one\n- two\n  - inner', '<ul><li>one</li><li>two<ul><li>inner</li></ul></li></ul>'],
    ['has no tables', '| a |\n|---|\n| b |', '<p>| a ||---|| b |</p>'],
    ['has no strike-through', '~~gone~~', '<p>~~gone~~</p>'],
  ];
  for (const [name, text, html] of cases) {
    it(name, () => expect(render(text)).toBe(html));
  }

  it.each([
    ['https://x.test/a', 'https://x.test/a'],
    ['mailto:a@x.test', 'mailto:a@x.test'],
    ['/relative', '/relative'],
    ['javascript:alert(1)', ''],
    ['data:text/html,hi', ''],
  ])('gives the link %s the address "%s"', (address, href) => {
    expect(render(`[go](${address})`)).toBe(`<p><a href="${href}" target="_blank" rel="noreferrer">go</a></p>`);
  });

  it.each([
    ['https://x.test/a', true],
    ['http://x.test', true],
    ['mailto:a@x.test', false],
    ['/relative', false],
    ['', false],
    [undefined, false],
  ])('sends %s to the browser: %s', (href, sent) => expect(isWebAddress(href)).toBe(sent));
});
