// Chooses the page language from the system's language tag and provides the language library.
import { useEffect, useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { invoke } from '../native.js';
import { DEFAULT_LOCALE } from './i18n.js';
import { documentLanguage, languageForLocale } from './locale.js';
import NetworkProvider from './NetworkProvider.jsx';

export default function RootProvider({ i18n, children }) {
  const [language, setLanguage] = useState(DEFAULT_LOCALE);

  useEffect(() => {
    // Not caught: a failed call reaches crash reporting, and the page stays in the fallback.
    invoke('plugin:os|locale').then((tag) => setLanguage(languageForLocale(tag)));
  }, []);

  useEffect(() => {
    if (i18n.language !== language) i18n.changeLanguage(language);
    document.documentElement.lang = documentLanguage(language);
  }, [i18n, language]);

  return (
    <I18nextProvider i18n={i18n}>
      <NetworkProvider>{children}</NetworkProvider>
    </I18nextProvider>
  );
}
