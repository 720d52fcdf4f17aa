// The settings window: whether the global shortcut takes copied text to translation, and what
// closing or quitting the program does. Both are read from the settings store whenever the
// window gets the focus, so a choice made in the exit window shows here too.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { Collapse, RadioButtonGroup } from '../kit/index.js';
import { invoke, osFamily } from '../native.js';
import { APP_GLOBAL_SHORTCUT, APP_QUIT_TYPE, APP_STORAGE, isChoice, openSettings, SETTING_DEFAULTS, writeSetting } from './quit/settings.js';
import { leaveUnhandled, useNotSavedNotice } from './quit/notSaved.jsx';
import styles from './Setting.module.css';

const INITIAL = SETTING_DEFAULTS;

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
  const [notice, showNotSaved] = useNotSavedNotice();
  // Per setting: how many choices the user has made, and how many are still on their way to the
  // store. A read that began before the last choice, or while one was under way, may hold the
  // value from before it.
  const edits = useRef({ quitType: { made: 0, pending: 0 }, globalShortCut: { made: 0, pending: 0 } });
  const show = (key, value) => setSettings((s) => ({ ...s, [key]: value }));

  // Not caught: a failed read reaches crash reporting and leaves the choices as they were.
  const read = useCallback(async () => {
    const began = { quitType: edits.current.quitType.made, globalShortCut: edits.current.globalShortCut.made };
    const store = await openSettings();
    for (const key of [APP_STORAGE.QUIT_TYPE, APP_STORAGE.GLOBAL_SHORTCUT]) {
      const value = await store.get(key);
      const edit = edits.current[key];
      if (isChoice(value) && edit.made === began[key] && edit.pending === 0) show(key, value);
    }
  }, []);

  useEffect(() => {
    read();
    const onFocus = () => read();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [read]);

  // The choice shows at once; the store is written only once the click log has gone out (a
  // failed log stops it there). A choice the store does not keep is not made (writeSetting puts
  // the value before it back): the page goes back to what the store holds, unless a later choice
  // has replaced it meanwhile, and the notice says the choice was not saved.
  const choose = async (key, value, area) => {
    const edit = edits.current[key];
    edit.made += 1;
    edit.pending += 1;
    const made = edit.made;
    show(key, value);
    try {
      await invoke('send_log_click', { area });
      await writeSetting(key, value).catch(async (error) => {
        leaveUnhandled(error);
        showNotSaved();
        const held = await (await openSettings()).get(key);
        if (edit.made === made) show(key, isChoice(held) ? held : INITIAL[key]);
      });
    } finally {
      edit.pending -= 1;
    }
  };
  const chooseShortcut = (value) => choose(APP_STORAGE.GLOBAL_SHORTCUT, value, shortcutArea(value));
  const chooseQuitType = (value) => choose(APP_STORAGE.QUIT_TYPE, value, quitTypeArea(value));

  return (
    <main className={styles.page} data-route="setting">
      {notice}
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
