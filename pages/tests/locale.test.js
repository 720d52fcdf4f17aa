import { describe, expect, it } from 'vitest';
import { languageForLocale } from '../src/shell/locale.js';

describe('the page language for a system language tag', () => {
  it.each([
    ['ko-KR', 'ko'],
    ['en-US', 'en'],
    ['ja-JP', 'ja'],
    ['vi-VN', 'vi'],
    ['id-ID', 'id'],
    ['zh-CN', 'cn'],
    ['zh-Hans-CN', 'cn'],
    ['zh-Hans', 'cn'],
    ['zh-TW', 'tw'],
    ['zh-Hant-TW', 'tw'],
    ['zh-Hant-HK', 'tw'],
    ['zh-HK', 'en'],
    ['pt-BR', 'en'],
    ['KO-KR', 'en'],
    ['ko', 'ko'],
    ['', 'en'],
    [null, 'ko'],
    [undefined, 'ko'],
  ])('%s gives %s', (tag, code) => {
    expect(languageForLocale(tag)).toBe(code);
  });
});
