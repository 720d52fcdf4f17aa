import { Trans, useTranslation } from 'react-i18next';
import { Button } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function CaptureAuth() {
  const { t, i18n } = useTranslation();
  return (
    <Placeholder route="capture-auth">
      <h1>
        <Trans i18nKey="desktop.DESKTOP_GRANT_TITLE" />
      </h1>
      <div className={styles.picture} data-language={i18n.language === 'ko' ? 'ko' : 'en'} />
      <p>{t('desktop.DESKTOP_GRANT_SUBTITLE')}</p>
      <Button variant="filled">{t('desktop.DESKTOP_GRANT_MOVE')}</Button>
      <Button>{t('common.CANCEL')}</Button>
    </Placeholder>
  );
}
