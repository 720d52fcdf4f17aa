// The error dialog page (named apart from the global Error).
import { useTranslation } from 'react-i18next';
import { Button } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';

export default function ErrorPage() {
  const { t } = useTranslation();
  return (
    <Placeholder route="error" title={t('error.ERROR_TEMPORARY')}>
      <p>{t('error.ERROR_TEMPORARY_RETRY')}</p>
      <Button>{t('common.OK')}</Button>
    </Placeholder>
  );
}
