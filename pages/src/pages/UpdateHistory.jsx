import { useTranslation } from 'react-i18next';
import { Collapse } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function UpdateHistory() {
  const { t } = useTranslation();
  return (
    <Placeholder route="update-history" title={t('desktop.DESKTOP_UPDATE_HISTORY')}>
      <div className={styles.wide}>
        <Collapse>
          <Collapse.Title text="1.4.0" />
          <Collapse.Content>
            <p>{t('desktop.DESKTOP_UPDATED_NONEBR')}</p>
          </Collapse.Content>
        </Collapse>
      </div>
    </Placeholder>
  );
}
