// The language library of the pages: the seven language tables, looked up as "namespace.KEY".
import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import cn from '../langs/cn.json';
import en from '../langs/en.json';
import id from '../langs/id.json';
import ja from '../langs/ja.json';
import ko from '../langs/ko.json';
import tw from '../langs/tw.json';
import vi from '../langs/vi.json';
import { phrasesPostProcessor } from './phrases.js';

export const DEFAULT_LOCALE = 'ko';
export const SUPPORTED_LOCALES = ['ko', 'en', 'ja', 'cn', 'tw', 'vi', 'id'];
export const NAMESPACES = ['common', 'desktop', 'error'];

export const resources = { en, ko, ja, cn, tw, vi, id };

// No initial language: until the page has chosen one, every text resolves in the fallback.
export const i18nOptions = {
  resources,
  fallbackLng: DEFAULT_LOCALE,
  ns: NAMESPACES,
  defaultNS: 'common',
  // The same character as the key separator: "desktop.DESKTOP_UPDATE" names a namespace first
  // because "desktop" is one of the namespaces; no key holds a dot.
  nsSeparator: '.',
  keySeparator: '.',
  // React escapes what it renders; texts with markup go through <Trans> component substitution.
  interpolation: { escapeValue: false },
  initAsync: false,
  // Japanese texts carry marks between their phrases, where their lines may break.
  postProcess: ['phrases'],
  // "<br/>" (and "<br>") is the one HTML element a text may hold; "<0>" parts are filled by the
  // page's own components.
  react: { transSupportBasicHtmlNodes: true, transKeepBasicHtmlNodesFor: ['br'], useSuspense: false },
};

/** A new, initialised instance (tests); the pages use `setUpI18n` once at start. */
export function createI18n() {
  const instance = i18next.createInstance();
  instance.use(initReactI18next).use(phrasesPostProcessor).init({ ...i18nOptions });
  return instance;
}

export function setUpI18n() {
  i18next.use(initReactI18next).use(phrasesPostProcessor).init({ ...i18nOptions });
  return i18next;
}
