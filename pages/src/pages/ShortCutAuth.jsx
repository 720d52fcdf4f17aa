import { Trans, useTranslation } from 'react-i18next';
import { Button } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function ShortCutAuth() {
  const { t } = useTranslation();
  return (
    <Placeholder route="shortcut-auth">
      <p>
        <Trans i18nKey="desktop.DESKTOP_ALERT_AUTHORITY_BR" components={[<span key="link" className={styles.link} />]} />
      </p>
      <Button variant="filled">{t('common.OK')}</Button>
    </Placeholder>
  );
}
