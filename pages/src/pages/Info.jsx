import { useTranslation } from 'react-i18next';
import { Button, Logo, ProgressBar } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';

export default function Info() {
  const { t } = useTranslation();
  return (
    <Placeholder route="info" title={t('desktop.DESKTOP_DIDI_INFO')}>
      <Logo />
      <p>{t('desktop.DESKTOP_UP_TO_DATE')}</p>
      <ProgressBar value={40} />
      <Button variant="filled" disabled>
        {t('desktop.DESKTOP_UPDATE')}
      </Button>
    </Placeholder>
  );
}
