// The settings window: whether the global shortcut takes copied text to translation, and what
// closing or quitting the program does. Both are read from the settings store whenever the
// window gets the focus, so a choice made in the exit window shows here too.
import { useCallback, useEffect, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { Collapse, RadioButtonGroup } from '../kit/index.js';
import { invoke, osFamily } from '../native.js';
import { APP_GLOBAL_SHORTCUT, APP_QUIT_TYPE, APP_STORAGE, isChoice, openSettings, writeSetting } from './quit/settings.js';
import styles from './Setting.module.css';

const INITIAL = { quitType: APP_QUIT_TYPE.ANSWER, globalShortCut: APP_GLOBAL_SHORTCUT.ENABLED };

/** The click-log area of a choice of the quit group. */
export function quitTypeArea(value) {
  if (value === APP_QUIT_TYPE.ANSWER) return 'mau.setaskback';
  if (value === APP_QUIT_TYPE.BACKGROUND) return 'mau.setfinback';
  return 'mau.setfinfinish';
}

/** The click-log area of a choice of the shortcut group. */
export const shortcutArea = (value) => (value === APP_GLOBAL_SHORTCUT.ENABLED ? 'mau.setshortcuton' : 'mau.setshortcutoff');

// Every family but macOS has a Ctrl key and needs no accessibility permission for the shortcut.
const ctrlFamily = (family) => family !== 'macos';

function AppBackground({ value, onChange }) {
  const { t } = useTranslation();
  const [ctrl] = useState(() => ctrlFamily(osFamily()));
  const items = [
    {
      label: (
        <>
          {t('desktop.DESKTOP_ENABLE_SHORTCUT')}{' '}
          <code className={styles.keyCap}>{`${ctrl ? 'Ctrl' : '⌘'} + C + C`}</code>
        </>
      ),
      value: APP_GLOBAL_SHORTCUT.ENABLED,
    },
    { label: t('desktop.DESKTOP_DISABLE_SHORTCUT'), value: APP_GLOBAL_SHORTCUT.DISABLED },
  ];
  const openPermissions = (event) => {
    event.preventDefault();
    invoke('security_accessibility_open');
  };
  return (
    <>
      <RadioButtonGroup name="globalShortCut" value={value} items={items} onChange={onChange} />
      <p className={styles.hint} hidden={ctrl} data-hint="accessibility">
        <Trans
          i18nKey="desktop.DESKTOP_ALERT_AUTHORITY"
          components={[<a key="link" className={styles.hintLink} href="#" onClick={openPermissions} />]}
        />
      </p>
    </>
  );
}

function AppExit({ value, onChange }) {
  const { t } = useTranslation();
  const items = [
    { label: t('desktop.DESKTOP_RUN_APP_BACKGROUND_2'), value: APP_QUIT_TYPE.BACKGROUND },
    { label: t('desktop.DESKTOP_COMPLETELY_EXIT'), value: APP_QUIT_TYPE.TERMINATE },
    { label: t('desktop.DESKTOP_ASK_RUN_BACKGROUND'), value: APP_QUIT_TYPE.ANSWER },
  ];
  return <RadioButtonGroup name="exitType" value={value} items={items} onChange={onChange} />;
}

export default function Setting() {
  const { t } = useTranslation();
  const [settings, setSettings] = useState(INITIAL);

  // Not caught: a failed read reaches crash reporting and leaves the choices as they were.
  const read = useCallback(async () => {
    const store = await openSettings();
    const quitType = await store.get(APP_STORAGE.QUIT_TYPE);
    if (isChoice(quitType)) setSettings((s) => ({ ...s, quitType }));
    const globalShortCut = await store.get(APP_STORAGE.GLOBAL_SHORTCUT);
    if (isChoice(globalShortCut)) setSettings((s) => ({ ...s, globalShortCut }));
  }, []);

  useEffect(() => {
    read();
    const onFocus = () => read();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [read]);

  // The choice shows at once; the store is written only once the click log has gone out.
  const chooseShortcut = async (value) => {
    setSettings((s) => ({ ...s, globalShortCut: value }));
    await invoke('send_log_click', { area: shortcutArea(value) });
    await writeSetting(APP_STORAGE.GLOBAL_SHORTCUT, value);
  };
  const chooseQuitType = async (value) => {
    setSettings((s) => ({ ...s, quitType: value }));
    await invoke('send_log_click', { area: quitTypeArea(value) });
    await writeSetting(APP_STORAGE.QUIT_TYPE, value);
  };

  return (
    <main className={styles.page} data-route="setting">
      <h1 className={styles.heading}>{t('desktop.DESKTOP_SETTINGS')}</h1>
      <section data-section="shortcut">
        <Collapse>
          <Collapse.Title>
            <p className={styles.sectionTitle}>{t('desktop.DESKTOP_RUN_APP_BACKGROUND_1')}</p>
          </Collapse.Title>
          <Collapse.Content>
            <AppBackground value={settings.globalShortCut} onChange={chooseShortcut} />
          </Collapse.Content>
        </Collapse>
      </section>
      <section data-section="exit">
        <Collapse>
          <Collapse.Title>
            <p className={styles.sectionTitle}>{t('desktop.DESKTOP_EXIT_APP')}</p>
          </Collapse.Title>
          <Collapse.Content>
            <AppExit value={settings.quitType} onChange={chooseQuitType} />
          </Collapse.Content>
        </Collapse>
      </section>
    </main>
  );
}
