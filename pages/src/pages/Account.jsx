// The account menu of the service page: the user's name and address, five account entries and the
// colour theme. The bridge sends the account data before it shows the window; the window lives,
// hidden, for the whole run, so the page keeps the last data it received.
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Tooltip } from '../kit/index.js';
import { emit, hideOwnWindow, invoke, listen } from '../native.js';
import { readyToPaint } from '../shell/laidOut.js';
import { LogOutIcon, MonitorIcon, MoonIcon, OpenInNewIcon, SunIcon } from './dialogs/icons.jsx';
import styles from './Account.module.css';

const ENTRIES = [
  { id: 'account', label: 'desktop.DESKTOP_ACCOUNT_MANAGEMENT', path: '/management/account' },
  { id: 'translation', label: 'common.MANAGE_TRANSLATE', path: '/management/translation' },
  { id: 'notice', label: 'common.FOOTER_NOTICE', path: '/notice', dot: true },
  { id: 'support', label: 'common.SERVICE_CENTER', select: 'support' },
  { id: 'logout', label: 'common.LOGOUT', select: 'logout' },
];

const THEMES = [
  { theme: 'light', label: 'common.THEME_LIGHT', placement: 'top-center', Icon: SunIcon },
  { theme: 'dark', label: 'common.THEME_DARK', placement: 'top-center', Icon: MoonIcon },
  { theme: 'system', label: 'common.THEME_SYSTEM', placement: 'top-right', Icon: MonitorIcon },
];

/** Only these reach the native side: the event comes from whichever page sent it. */
export const isTheme = (value) => THEMES.some((t) => t.theme === value);

const text = (value) => (typeof value === 'string' ? value : '');

/** The account data of one payload, each field as the page uses it. */
export function accountData(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  return { web: text(p.web), name: text(p.name), email: text(p.email), theme: text(p.theme), isNew: p.isNew === true };
}

export default function Account() {
  const { t } = useTranslation();
  const [data, setData] = useState(null);
  const [active, setActive] = useState('');

  useEffect(() => {
    let live = true;
    const stops = [];
    const keep = (stop) => (live ? stops.push(stop) : stop());
    // Drawn at once; the window is shown once the page is ready to paint the data.
    listen('onAccountData', ({ payload }) => {
      const next = accountData(payload);
      flushSync(() => {
        setData(next);
        setActive(next.theme);
      });
      return readyToPaint();
    }).then(keep);
    listen('onThemeChanged', ({ payload }) => {
      const theme = text(payload?.theme);
      setActive(theme);
      if (isTheme(theme)) invoke('update_theme', { theme }).catch(() => {});
    }).then(keep);
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  // Before the first data the entries have nowhere to lead; the window is never shown then.
  const choose = async (entry) => {
    if (!data) return;
    try {
      if (entry.path) await invoke('browser_open', { url: data.web + entry.path });
      else await emit('onAccountMenuSelect', { type: entry.select });
    } catch (_) {
      return; // not sent: the menu stays open
    }
    hideOwnWindow().catch(() => {});
  };

  // The mark moves only when the service page announces the theme.
  const select = (theme) => emit('onThemeSelect', { theme }).catch(() => {});

  return (
    <main className={styles.page} data-route="account">
      <section className={styles.account}>
        <h1 className={styles.name}>{data?.name ?? ''}</h1>
        <p className={styles.email}>{data?.email ?? ''}</p>
      </section>
      <ul className={styles.entries}>
        {ENTRIES.map((entry) => (
          <li key={entry.id}>
            <button type="button" className={styles.entry} data-entry={entry.id} onClick={() => choose(entry)}>
              <span className={styles.label}>
                {t(entry.label)}
                {entry.dot && data?.isNew ? <span className={styles.dot} data-new-dot="" /> : null}
              </span>
              {entry.id === 'logout' ? <LogOutIcon className={styles.icon} /> : <OpenInNewIcon className={styles.icon} />}
            </button>
          </li>
        ))}
      </ul>
      <section className={styles.themeRow}>
        <span className={styles.themeLabel}>{t('common.THEME_SETTING')}</span>
        <div className={styles.themes}>
          {THEMES.map(({ theme, label, placement, Icon }) => (
            <Tooltip key={theme} text={t(label)} placement={placement}>
              <button
                type="button"
                className={styles.themeButton}
                data-theme={theme}
                aria-label={t(label)}
                aria-pressed={active === theme}
                onClick={() => select(theme)}
              >
                <Icon filled={active === theme} className={styles.themeIcon} />
              </button>
            </Tooltip>
          ))}
        </div>
      </section>
    </main>
  );
}
