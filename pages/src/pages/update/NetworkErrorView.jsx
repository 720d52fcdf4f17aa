import { useTranslation } from 'react-i18next';
import { Button, Logo } from '../../kit/index.js';
import cx from '../../kit/cx.js';
import styles from './Update.module.css';

// The two texts of each failure: a package refused for what it holds is no network fault.
const TEXTS = {
  network: ['desktop.DESKTOP_NETWORK_ERROR_1', 'desktop.DESKTOP_NETWORK_ERROR_2'],
  'not-verified': ['desktop.DESKTOP_UPDATE_NOT_VERIFIED', 'error.ERROR_TEMPORARY_RETRY'],
};

// "Check your internet connection" (or "The update could not be verified."), with Retry and
// Cancel update when there is something to retry.
export default function NetworkErrorView({ onRetry, onCancel, variant = 'welcome', failure = 'network' }) {
  const { t } = useTranslation();
  const actions = !!(onRetry && onCancel);
  const [title, text] = TEXTS[failure] ?? TEXTS.network;
  return (
    <section
      className={cx(styles.networkError, variant === 'info' && styles.info)}
      data-view="network-error"
      data-failure={failure}
    >
      <header className={styles.errorHeader}>
        <Logo className={styles.errorLogo} />
      </header>
      <div>
        <h2 className={styles.errorTitle}>{t(title)}</h2>
        <p className={styles.errorText}>{t(text)}</p>
      </div>
      {actions ? (
        <footer className={styles.errorFooter}>
          <a
            className={styles.retry}
            role="button"
            tabIndex={0}
            onClick={(event) => {
              event.preventDefault();
              onRetry();
            }}
          >
            {t('desktop.DESKTOP_RETRY').trim()}
          </a>
          <div className={styles.errorButton}>
            <Button variant="outlined" onClick={onCancel}>
              {t('desktop.DESKTOP_CANCEL_UPDATE')}
            </Button>
          </div>
        </footer>
      ) : (
        <footer className={styles.errorFooterEmpty} />
      )}
    </section>
  );
}
