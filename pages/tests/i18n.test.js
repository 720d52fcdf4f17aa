import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { I18nextProvider, Trans } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import { createI18n, DEFAULT_LOCALE, i18nOptions, NAMESPACES, resources, SUPPORTED_LOCALES } from '../src/shell/i18n.js';
import { markPhrases } from '../src/shell/phrases.js';

const render = (i18n, props) =>
  renderToStaticMarkup(createElement(I18nextProvider, { i18n }, createElement(Trans, props)));

describe('the language library', () => {
  it('carries the seven tables and the three namespaces in their orders', () => {
    expect(Object.keys(resources)).toEqual(['en', 'ko', 'ja', 'cn', 'tw', 'vi', 'id']);
    expect(SUPPORTED_LOCALES).toEqual(['ko', 'en', 'ja', 'cn', 'tw', 'vi', 'id']);
    for (const table of Object.values(resources)) expect(Object.keys(table)).toEqual(NAMESPACES);
  });

  it('shows Korean until a language is set, and names texts "namespace.KEY"', () => {
    expect(i18nOptions.lng).toBeUndefined();
    const i18n = createI18n();
    expect(DEFAULT_LOCALE).toBe('ko');
    expect(i18n.t('desktop.DESKTOP_UPDATE')).toBe('업데이트');
    expect(i18n.t('error.ERROR_NETWORK')).toBe('네트워크 연결이 원활하지 않습니다.');
    // A key without a namespace is looked up in "common".
    expect(i18n.t('OK')).toBe('확인');
    expect(i18n.t('common.OK')).toBe('확인');
  });

  it('falls back to Korean for a language it has no table for', () => {
    const i18n = createI18n();
    i18n.changeLanguage('pt');
    expect(i18n.t('desktop.DESKTOP_EXIT')).toBe('종료');
  });

  it.each([
    ['en', 1, '1 Page'],
    ['en', 0, '0 Pages'],
    ['en', 2, '2 Pages'],
    ['en', 1234, '1,234 Pages'],
    ['ko', 1, resources.ko.common.PAGE_NUMBER_other.replace('{{count, number}}', '1')],
  ])('chooses the plural form by the rules of %s (count %i)', (lng, count, text) => {
    const i18n = createI18n();
    i18n.changeLanguage(lng);
    expect(i18n.t('common.PAGE_NUMBER', { count })).toBe(text);
  });

  it('resolves the nested reference in the same language', () => {
    const i18n = createI18n();
    i18n.changeLanguage('ko');
    expect(i18n.t('error.ERROR_BLOCK_SUB')).toContain('고객센터에 문의');
    expect(i18n.t('error.ERROR_BLOCK_SUB')).not.toContain('$t(');
    i18n.changeLanguage('en');
    expect(i18n.t('error.ERROR_BLOCK_SUB')).toContain('contact our Help Center');
  });

  it('inserts values without escaping them', () => {
    const i18n = createI18n();
    i18n.changeLanguage('en');
    expect(i18n.t('common.LANG_DETECTED', { language: 'A & <B>' })).toBe('A & <B> - detected');
  });

  it('fills numbered parts with the page\'s elements and keeps only line breaks as markup', () => {
    const i18n = createI18n();
    i18n.changeLanguage('en');
    const html = render(i18n, {
      i18nKey: 'desktop.DESKTOP_UPDATING',
      components: [createElement('span', { className: 'title' })],
    });
    expect(html).toBe('<span class="title">Updating</span><br/>Do not close the app.  ');
    i18n.changeLanguage('cn');
    expect(render(i18n, { i18nKey: 'desktop.DESKTOP_HOME_SUB' })).toBe(
      resources.cn.desktop.DESKTOP_HOME_SUB.replace('<br>', '<br/>'),
    );
  });

  it('renders other markup in a text as text, not as elements', () => {
    const i18n = createI18n();
    i18n.addResource('en', 'common', 'PROBE', 'a <strong>b</strong> <img src=x onerror=alert(1)>');
    i18n.changeLanguage('en');
    const html = render(i18n, { i18nKey: 'common.PROBE' });
    expect(html).not.toContain('<strong');
    expect(html).not.toContain('<img');
  });
});

describe('the marks between Japanese phrases', () => {
  const marked = (text) => markPhrases(text).replaceAll('\u200b', '|');
  it.each([
    // A kanji or katakana word begins a phrase; the kana after a word stay with it.
    ['アップデート履歴', 'アップデート|履歴'],
    ['バックグラウンドモードでもショートカットキーですばやく翻訳できます。', 'バックグラウンド|モードでも|ショートカット|キーですばやく|翻訳できます。'],
    // An opening bracket begins one and keeps the word after it; closing marks end one.
    ['今後表示しない（設定で変更できます）', '今後|表示しない|（設定で|変更できます）'],
    // A mark the text holds already is not doubled; Latin words and spaces stay as they are.
    ['アプリをバックグラウンドで\u200b実行しますか？', 'アプリを|バックグラウンドで|実行しますか？'],
    ['システム設定でTarova Didiへのアクセスを許可', 'システム|設定で|Tarova Didiへの|アクセスを|許可'],
    ['https://web.test/a-b 1.4.0', 'https://web.test/a-b 1.4.0'],
    // Markup is left whole.
    ['<0>システム設定</0>で<br/>アクセス', '<0>システム|設定</0>で<br/>アクセス'],
  ])('%s', (text, expected) => {
    expect(marked(text)).toBe(expected);
  });

  it('marks Japanese texts only', () => {
    const i18n = createI18n();
    i18n.changeLanguage('ja');
    expect(i18n.t('desktop.DESKTOP_SETTING_NOT_SAVED')).toBe('選択した\u200b設定を\u200b保存できませんでした。');
    i18n.changeLanguage('en');
    expect(i18n.t('desktop.DESKTOP_SETTING_NOT_SAVED')).toBe('Your choice could not be saved.');
  });
});
