// Japanese is written without spaces between words, and the web view's line breaking knows no
// phrases: it would break a line between any two characters, inside a word. The pages mark where
// one phrase ends and the next begins with a zero-width space, and the styles let a Japanese line
// break only there (a phrase wider than its line still breaks, anywhere).
//
// A phrase here is a word of the language's word segmentation together with the kana that follow
// it (particles and endings are written in hiragana): a new phrase begins with a kanji, a katakana
// or a Latin word, a number, or an opening bracket.

const JAPANESE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3000-\u303f\uff00-\uffef]/u;
const STARTS_PHRASE = /^[\p{Script=Han}\p{Script=Katakana}\p{Script=Latin}\p{N}「『（(［【〈《〔]/u;
const OPENS = /[「『（(［【〈《〔]$/u;
const SPACE = /\s/u;
const MARK = '\u200b';
// The pages' texts are a few lines long; a longer one is left as it is rather than segmented.
const LONGEST = 2000;

let segmenter = null;
const japaneseWords = () => {
  if (segmenter === null) segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter('ja', { granularity: 'word' }) : false;
  return segmenter;
};

const breaksBefore = (previous, next) => {
  const last = previous.at(-1);
  const first = next[0];
  if (SPACE.test(last) || SPACE.test(first) || last === MARK || first === MARK) return false;
  if (!JAPANESE.test(last) && !JAPANESE.test(first)) return false;
  return STARTS_PHRASE.test(next) && !OPENS.test(previous);
};

function markText(text) {
  const words = japaneseWords();
  if (!words || !JAPANESE.test(text)) return text;
  let out = '';
  let previous = '';
  for (const { segment } of words.segment(text)) {
    if (previous && breaksBefore(previous, segment)) out += MARK;
    out += segment;
    previous = segment;
  }
  return out;
}

/** `text` with its phrases marked; the markup of a text ("<br/>", "<0>", "</0>") is left whole. */
export function markPhrases(text) {
  if (typeof text !== 'string' || text.length > LONGEST) return text;
  return text
    .split(/(<[^<>]*>)/)
    .map((part, i) => (i % 2 === 1 ? part : markText(part)))
    .join('');
}

/** The language library's step that marks the phrases of every Japanese text. */
export const phrasesPostProcessor = {
  type: 'postProcessor',
  name: 'phrases',
  process: (value, _key, options, translator) => ((options?.lng ?? translator?.language) === 'ja' ? markPhrases(value) : value),
};
