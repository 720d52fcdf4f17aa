import { useTranslation } from 'react-i18next';
import Placeholder from './Placeholder.jsx';

export default function WebsiteLanguage() {
  const { t } = useTranslation();
  return <Placeholder route="website-language" title={t('desktop.DESKTOP_SELECT_SORLANG')} />;
}
