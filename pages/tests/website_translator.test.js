// The translator script that the program runs in the website-translation window, parsed and run
// here the way the engine runs it (as the body of a function of `args`): whatever the tooltip
// template holds, the script parses and the page translator gets that very text.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const SCRIPT = readFileSync(new URL('../../src/scripts/website_translator.js', import.meta.url), 'utf8');

function runTranslator(values) {
  const calls = [];
  const bus = { emit: async () => {}, emitTo: async () => {}, listen: async () => {} };
  const translator = {
    initialize: (o) => calls.push(['initialize', o]),
    setTooltip: (o) => calls.push(['setTooltip', o]),
    translate: (o) => calls.push(['translate', o]),
  };
  const window = {
    __DIDI__: { event: bus },
    __tarova__: { websiteTranslator: translator },
    document: { title: 't' },
    location: { href: 'https://site.test/' },
    addEventListener: () => {},
  };
  const document = { location: window.location, querySelectorAll: () => [], querySelector: () => ({}) };
  class MutationObserver {
    observe() {}
  }
  const body = new Function('args', 'window', 'document', 'MutationObserver', SCRIPT);
  body(JSON.stringify(values), window, document, MutationObserver);
  return calls;
}

describe('the translator script', () => {
  it.each([
    ['a backquote', 'it`s <b>bold</b>'],
    ['backslashes', 'a \\ backslash, \\u0041 and \\` escaped'],
    ['substitutions', '${globalThis.hit = 1} and ${1 + 1}'],
    ['line breaks', 'one\ntwo\r\nthree\u2028\u2029end'],
    ['a script end', '</script><script>globalThis.hit = 1</script>'],
    ['nothing', ''],
    ['a megabyte of backquotes', '`'.repeat(1 << 20)],
  ])('hands a template with %s to the tooltip as it is', (_, template) => {
    const calls = runTranslator({ api: 'https://api.test/', delay: -250, template, source: 'en', target: 'ko' });
    expect(calls).toEqual([
      ['initialize', { url: 'https://api.test/' }],
      ['setTooltip', { enabled: true, event: 'hover', delay: -250, skip: 'same', template }],
      ['translate', { sourceLanguage: 'en', targetLanguage: 'ko' }],
    ]);
    expect(globalThis.hit).toBeUndefined();
  });
});
