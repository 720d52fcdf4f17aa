// The accessibility guide of the global keyboard gesture. No operation shows it on this platform;
// it is complete all the same. Its link asks for the system settings, its button hides the window.
import { Trans, useTranslation } from 'react-i18next';
import { Button } from '../kit/index.js';
import { hideOwnWindow, invoke } from '../native.js';
import styles from './ShortCutAuth.module.css';

const openSettings = (event) => {
  event.preventDefault();
  invoke('security_accessibility_open').catch(() => {});
};

export default function ShortCutAuth() {
  const { t } = useTranslation();
  return (
    <main className={styles.page} data-route="shortcut-auth">
      <div className={styles.content}>
        <p className={styles.text}>
          <Trans
            i18nKey="desktop.DESKTOP_ALERT_AUTHORITY_BR"
            components={[<a key="link" href="#" className={styles.link} data-settings-link="" onClick={openSettings} />]}
          />
        </p>
      </div>
      <footer className={styles.footer}>
        <Button variant="filled" onClick={() => hideOwnWindow().catch(() => {})}>
          {t('common.OK')}
        </Button>
      </footer>
    </main>
  );
}
