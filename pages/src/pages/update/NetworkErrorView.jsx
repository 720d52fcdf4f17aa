import { useTranslation } from 'react-i18next';
import { Button, Logo } from '../../kit/index.js';
import cx from '../../kit/cx.js';
import styles from './Update.module.css';

// "Check your internet connection", with Retry and Cancel update when there is something to retry.
export default function NetworkErrorView({ onRetry, onCancel, variant = 'welcome' }) {
  const { t } = useTranslation();
  const actions = !!(onRetry && onCancel);
  return (
    <section className={cx(styles.networkError, variant === 'info' && styles.info)} data-view="network-error">
      <header className={styles.errorHeader}>
        <Logo className={styles.errorLogo} />
      </header>
      <div>
        <h2 className={styles.errorTitle}>{t('desktop.DESKTOP_NETWORK_ERROR_1')}</h2>
        <p className={styles.errorText}>{t('desktop.DESKTOP_NETWORK_ERROR_2')}</p>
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
