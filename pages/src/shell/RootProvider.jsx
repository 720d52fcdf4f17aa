// Chooses the page language from the system's language tag and provides the language library.
import { useEffect, useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { invoke } from '../native.js';
import { DEFAULT_LOCALE } from './i18n.js';
import { documentLanguage, languageForLocale } from './locale.js';
import NetworkProvider from './NetworkProvider.jsx';

export default function RootProvider({ i18n, children }) {
  const [language, setLanguage] = useState(DEFAULT_LOCALE);
  // The notices wait for the page's language: one shown in the fallback would stay, in a language
  // the user may not read, for as long as the answer takes (seconds on a busy capture overlay).
  const [chosen, setChosen] = useState(false);

  useEffect(() => {
    invoke('plugin:os|locale').then(
      (tag) => {
        const code = languageForLocale(tag);
        // Before the notice's first render, which would otherwise still find the fallback.
        i18n.changeLanguage(code);
        setLanguage(code);
        setChosen(true);
      },
      (error) => {
        // Thrown on: a failed call reaches crash reporting, and the page stays in the fallback.
        setChosen(true);
        throw error;
      },
    );
  }, [i18n]);

  useEffect(() => {
    if (i18n.language !== language) i18n.changeLanguage(language);
    document.documentElement.lang = documentLanguage(language);
  }, [i18n, language]);

  return (
    <I18nextProvider i18n={i18n}>
      <NetworkProvider noticesShown={chosen}>{children}</NetworkProvider>
    </I18nextProvider>
  );
}
