// The page font as the package's subsets: one face per block of characters, each with the range of
// characters it covers, so a page reads (and the engine decodes) only the blocks of the characters
// it shows instead of the whole 6.6 MB font in every window. The blocks are made for Korean text
// and leave out some of the font's characters (most accented Latin letters, the kana); a last face
// holds the whole font for exactly those, so the pages keep every character of the font and read
// the whole of it only when they show one of them. The stylesheet names the family
// "pretendard-variable"; the package calls it otherwise, so its faces are renamed as they are built.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';

export const SUBSET_STYLESHEET = 'pretendard/dist/web/variable/pretendardvariable-dynamic-subset.css';
// The whole font, beside the subsets' stylesheet in the package.
const WHOLE_FONT = 'woff2/PretendardVariable.woff2';
const PACKAGE_FAMILY = "font-family: 'Pretendard Variable';";
const PAGE_FAMILY = "font-family: 'pretendard-variable';";
const IS_SUBSET_STYLESHEET = /[\\/]pretendard[\\/]dist[\\/]web[\\/]variable[\\/]pretendardvariable-dynamic-subset\.css$/;

/** Reads a variable-length WOFF2 number at `at`: [value, next offset]. */
function base128(bytes, at) {
  let value = 0;
  for (let i = 0; i < 5; i += 1) {
    const byte = bytes[at + i];
    value = value * 128 + (byte & 0x7f);
    if (!(byte & 0x80)) return [value, at + i + 1];
  }
  throw new Error('bad number in the WOFF2 table directory');
}

/** The character map table of a WOFF2 font. */
function cmapTable(woff2) {
  const view = new DataView(woff2.buffer, woff2.byteOffset, woff2.byteLength);
  if (view.getUint32(0) !== 0x774f4632) throw new Error('not a WOFF2 font'); // "wOF2"
  const tables = view.getUint16(12);
  const compressedLength = view.getUint32(20);
  let at = 48;
  const directory = [];
  for (let i = 0; i < tables; i += 1) {
    const flags = woff2[at];
    at += 1;
    let tag = flags & 0x3f;
    if (tag === 0x3f) {
      tag = -1; // a tag of its own: not one of the known tables
      at += 4;
    }
    let length;
    [length, at] = base128(woff2, at);
    // glyf and loca (known tables 10 and 11) are stored transformed unless version 3, the other
    // tables unless version 0; a transformed table is stored at its transformed length.
    const version = flags >> 6;
    if (tag === 10 || tag === 11 ? version !== 3 : version !== 0) [length, at] = base128(woff2, at);
    directory.push({ tag, length });
  }
  const data = brotliDecompressSync(woff2.subarray(at, at + compressedLength));
  let offset = 0;
  for (const { tag, length } of directory) {
    if (tag === 0) return new DataView(data.buffer, data.byteOffset + offset, length); // cmap
    offset += length;
  }
  throw new Error('the font has no character map');
}

/** The code points that a WOFF2 font maps to glyphs (its character map, formats 4 and 12). */
export function fontCodePoints(woff2) {
  const cmap = cmapTable(woff2);
  const points = new Set();
  for (let i = 0; i < cmap.getUint16(2); i += 1) {
    const sub = cmap.getUint32(4 + i * 8 + 4);
    const format = cmap.getUint16(sub);
    if (format === 12) {
      for (let g = 0; g < cmap.getUint32(sub + 12); g += 1) {
        const group = sub + 16 + g * 12;
        for (let c = cmap.getUint32(group); c <= cmap.getUint32(group + 4); c += 1) points.add(c);
      }
    } else if (format === 4) {
      const segments = cmap.getUint16(sub + 6) / 2;
      for (let s = 0; s < segments; s += 1) {
        const end = cmap.getUint16(sub + 14 + s * 2);
        const start = cmap.getUint16(sub + 16 + segments * 2 + s * 2);
        for (let c = start; c <= end && c !== 0xffff; c += 1) points.add(c);
      }
    }
  }
  return points;
}

/** The code points that the unicode-range descriptors of a stylesheet cover. */
export function rangeCodePoints(css) {
  const points = new Set();
  for (const [, ranges] of css.matchAll(/unicode-range:\s*([^;}]+)/g)) {
    for (const part of ranges.split(',')) {
      const [from, to = from] = part.trim().replace(/^U\+/i, '').split('-');
      for (let c = parseInt(from, 16); c <= parseInt(to, 16); c += 1) points.add(c);
    }
  }
  return points;
}

/** A unicode-range value for a set of code points: "U+e1, U+e3-e5". */
export function unicodeRange(points) {
  const sorted = [...points].sort((a, b) => a - b);
  const parts = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j += 1;
    const hex = (c) => c.toString(16);
    parts.push(i === j ? `U+${hex(sorted[i])}` : `U+${hex(sorted[i])}-${hex(sorted[j])}`);
    i = j + 1;
  }
  return parts.join(', ');
}

/**
 * The page font's faces: the package's subset faces renamed, and a face of the whole font for the
 * characters that no subset holds. Throws if the stylesheet no longer reads as expected.
 */
export function pageFontCss(subsetCss, wholeFont, wholeFontUrl) {
  const faces = subsetCss.match(/@font-face\s*\{/g)?.length ?? 0;
  const named = subsetCss.split(PACKAGE_FAMILY).length - 1;
  if (faces === 0 || named !== faces) throw new Error(`expected ${faces} faces of the family ${PACKAGE_FAMILY}, found ${named}`);
  const inSubsets = rangeCodePoints(subsetCss);
  const rest = [...fontCodePoints(wholeFont)].filter((c) => !inSubsets.has(c));
  const last = rest.length
    ? `
@font-face {
	${PAGE_FAMILY}
	font-style: normal;
	font-display: swap;
	font-weight: 45 920;
	src: url(${wholeFontUrl}) format('woff2-variations');
	unicode-range: ${unicodeRange(rest)};
}
`
    : '';
  return subsetCss.replaceAll(PACKAGE_FAMILY, PAGE_FAMILY) + last;
}

export function pageFont() {
  return {
    name: 'page-font',
    enforce: 'pre',
    transform(code, id) {
      const file = id.split('?')[0];
      if (!IS_SUBSET_STYLESHEET.test(file)) return null;
      try {
        const whole = readFileSync(join(dirname(file), WHOLE_FONT));
        return { code: pageFontCss(code, whole, `./${WHOLE_FONT}`), map: null };
      } catch (error) {
        this.error(`${SUBSET_STYLESHEET}: ${error.message}`);
      }
    },
  };
}
