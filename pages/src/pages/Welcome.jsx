import { Trans, useTranslation } from 'react-i18next';
import { Button, Logo, Spinner } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function Welcome() {
  const { t } = useTranslation();
  return (
    <Placeholder route="welcome">
      <Logo />
      <p>
        <Trans i18nKey="desktop.DESKTOP_HOME_SUB" />
      </p>
      <div className={styles.row}>
        <div className={`${styles.slide} ${styles.slide1}`} />
        <div className={`${styles.slide} ${styles.slide2}`} />
        <div className={`${styles.slide} ${styles.slide3}`} />
        <div className={`${styles.slide} ${styles.slide4}`} />
      </div>
      <Spinner />
      <div className={styles.row}>
        <Button variant="outlined">{t('desktop.DESKTOP_EXIT')}</Button>
        <Button variant="filled" loading>
          <Spinner variant="dot" />
        </Button>
      </div>
    </Placeholder>
  );
}
