import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Logo } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';

export default function QuitAlert() {
  const { t } = useTranslation();
  const [again, setAgain] = useState(false);
  return (
    <Placeholder route="exit" title={t('desktop.DESKTOP_ALERT_RUN_BACKGROUND')}>
      <Logo />
      <p>{t('desktop.DESKTOP_SHORTCUT')}</p>
      <Checkbox id="dont-show-again" label={t('desktop.DESKTOP_DONT_SHOW_AGAIN')} checked={again} onChange={setAgain} />
      <Button variant="filled">{t('desktop.DESKTOP_RUN_BACKGROUND')}</Button>
      <Button>{t('desktop.DESKTOP_EXIT')}</Button>
    </Placeholder>
  );
}
