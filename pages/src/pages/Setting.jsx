import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Collapse, RadioButtonGroup } from '../kit/index.js';
import Placeholder from './Placeholder.jsx';
import styles from './Placeholder.module.css';

export default function Setting() {
  const { t } = useTranslation();
  const [quit, setQuit] = useState('ask');
  const items = [
    { label: t('desktop.DESKTOP_RUN_APP_BACKGROUND_2'), value: 'background' },
    { label: t('desktop.DESKTOP_COMPLETELY_EXIT'), value: 'exit' },
    { label: t('desktop.DESKTOP_ASK_RUN_BACKGROUND'), value: 'ask' },
  ];
  return (
    <Placeholder route="setting" title={t('desktop.DESKTOP_SETTINGS')}>
      <div className={styles.wide}>
        <Collapse defaultOpen>
          <Collapse.Title text={t('desktop.DESKTOP_EXIT_APP')} />
          <Collapse.Content>
            <RadioButtonGroup name="quitType" defaultValue="ask" value={quit} items={items} onChange={setQuit} />
          </Collapse.Content>
        </Collapse>
      </div>
    </Placeholder>
  );
}
