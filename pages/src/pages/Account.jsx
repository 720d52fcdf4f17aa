import { useTranslation } from 'react-i18next';
import { Tooltip } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';

export default function Account() {
  const { t } = useTranslation();
  return (
    <Placeholder route="account" title={t('desktop.DESKTOP_ACCOUNT_MANAGEMENT')}>
      <Tooltip text={t('common.THEME_SETTING')}>
        <p>{t('common.THEME_SYSTEM')}</p>
      </Tooltip>
      <p>{t('common.LOGOUT')}</p>
    </Placeholder>
  );
}
