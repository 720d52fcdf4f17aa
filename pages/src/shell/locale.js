// Which language table a page shows for the system's language tag.
import { DEFAULT_LOCALE, SUPPORTED_LOCALES } from './i18n.js';

/**
 * @param {string | null | undefined} tag the OS-information service's answer, e.g. "ko-KR"
 * @returns {string} one of SUPPORTED_LOCALES
 */
export function languageForLocale(tag) {
  if (tag === null || tag === undefined) return DEFAULT_LOCALE;
  const text = String(tag);
  let code;
  if (text.startsWith('zh-Hans') || text.startsWith('zh-CN')) code = 'cn';
  else if (text.startsWith('zh-Hant') || text.startsWith('zh-TW')) code = 'tw';
  else code = text.split('-')[0];
  return SUPPORTED_LOCALES.includes(code) ? code : 'en';
}

// The document language of each table, so that the engine breaks lines and picks glyphs for
// that script: "cn" and "tw" are the pages' own codes, not language tags.
const DOCUMENT_LANGUAGES = { cn: 'zh-CN', tw: 'zh-TW' };

/** @param {string} code one of SUPPORTED_LOCALES @returns {string} its language tag */
export const documentLanguage = (code) => DOCUMENT_LANGUAGES[code] || code;
