// The screen-recording guide: what the permission is for and the way to the system settings
// that grant it. Its window is not closable; the cancel button hides it for a later showing.
import { Trans, useTranslation } from 'react-i18next';
import { Button, Logo } from '../kit/index.js';
import { invoke, windowLabel } from '../native.js';
import styles from './CaptureAuth.module.css';

// Neither awaited nor examined: a refused call leaves the window as it is.
const send = (cmd, args) => invoke(cmd, args).catch(() => {});

export default function CaptureAuth() {
  const { t, i18n } = useTranslation();
  return (
    <div className={styles.page} data-route="capture-auth">
      <section className={styles.upper}>
        <Logo className={styles.wordmark} />
        <h1 className={styles.title}>
          <Trans i18nKey="desktop.DESKTOP_GRANT_TITLE" />
        </h1>
        <div className={styles.picture} data-language={i18n.language === 'ko' ? 'ko' : 'en'} role="img" />
      </section>
      <section className={styles.lower}>
        <h2 className={styles.subtitle}>{t('desktop.DESKTOP_GRANT_SUBTITLE')}</h2>
        <p className={styles.step}>{t('desktop.DESKTOP_GRANT_STEP_1')}</p>
        <p className={styles.step}>{t('desktop.DESKTOP_GRANT_STEP_2')}</p>
        <div className={styles.buttons}>
          <Button variant="filled" onClick={() => send('security_screen_recording_open')}>
            {t('desktop.DESKTOP_GRANT_MOVE')}
          </Button>
          <Button onClick={() => send('plugin:window|hide', { label: windowLabel() })}>{t('common.CANCEL')}</Button>
        </div>
      </section>
    </div>
  );
}
