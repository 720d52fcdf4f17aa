// The page font as subsets: the faces together cover every character of the whole font (Hangul
// above all), under the family name the stylesheet uses, and only the characters that no subset
// holds send a page to the whole font.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { fontCodePoints, pageFontCss, rangeCodePoints, SUBSET_STYLESHEET, unicodeRange } from '../build/page-font.js';

const require = createRequire(import.meta.url);
const subsetCss = readFileSync(require.resolve(SUBSET_STYLESHEET), 'utf8');
const wholeFont = readFileSync(require.resolve('pretendard/dist/web/variable/woff2/PretendardVariable.woff2'));
const css = pageFontCss(subsetCss, wholeFont, './whole.woff2');

/** The faces of a stylesheet: [{ family, src, points }]. */
const faces = (text) =>
  [...text.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(([, body]) => ({
    family: body.match(/font-family:\s*([^;]+);/)?.[1],
    src: body.match(/src:\s*url\(([^)]+)\)/)?.[1],
    points: rangeCodePoints(body),
  }));

describe('the page font', () => {
  const all = faces(css);
  const whole = all.filter((f) => f.src === './whole.woff2');
  const subsets = all.filter((f) => f.src !== './whole.woff2');
  const fontPoints = fontCodePoints(wholeFont);

  it('names every face "pretendard-variable"', () => {
    expect(all.length).toBeGreaterThan(1);
    expect(new Set(all.map((f) => f.family))).toEqual(new Set(["'pretendard-variable'"]));
  });

  it('covers every character of the whole font, and the whole font only for the rest', () => {
    const covered = rangeCodePoints(css);
    expect([...fontPoints].filter((c) => !covered.has(c)).map((c) => c.toString(16))).toEqual([]);
    expect(whole).toHaveLength(1);
    const inSubsets = new Set(subsets.flatMap((f) => [...f.points]));
    for (const c of whole[0].points) {
      expect(fontPoints.has(c) && !inSubsets.has(c), c.toString(16)).toBe(true);
    }
  });

  // Korean, the pages' first language, is all in the subsets; the other scripts may need the whole.
  it.each([
    ['Hangul syllables', 'subsets', 0xac00, 0xd7a3],
    ['Hangul compatibility jamo', 'subsets', 0x3131, 0x318e],
    ['printable ASCII', 'subsets', 0x20, 0x7e],
    ['hiragana', 'faces', 0x3041, 0x3093],
    ['katakana', 'faces', 0x30a1, 0x30fa],
    ['Vietnamese letters', 'faces', 0x1ea0, 0x1ef9],
  ])('has all %s in the %s', (_, where, from, to) => {
    const points = new Set((where === 'subsets' ? subsets : all).flatMap((f) => [...f.points]));
    for (let c = from; c <= to; c += 1) expect(points.has(c), c.toString(16)).toBe(true);
  });

  it.each([
    [[0x41], 'U+41'],
    [[0xe5, 0xe1, 0xe3, 0xe4], 'U+e1, U+e3-e5'],
    [[0x10ffff, 0x20, 0x21], 'U+20-21, U+10ffff'],
  ])('writes the range of %j as "%s"', (points, range) => {
    expect(unicodeRange(new Set(points))).toBe(range);
  });

  it('refuses a stylesheet or a font it cannot read', () => {
    const renamedOne = subsetCss.replace("font-family: 'Pretendard Variable';", "font-family: 'Other';");
    expect(() => pageFontCss(renamedOne, wholeFont, './w.woff2')).toThrow();
    expect(() => pageFontCss('', wholeFont, './w.woff2')).toThrow();
    expect(() => pageFontCss(subsetCss, Buffer.from('not a font at all, not at all'), './w.woff2')).toThrow();
  });
});
