// The exit window: shown when the user closes or quits and the stored choice says to ask. It
// either keeps the program running in the tray or ends it, and can make that answer the stored
// choice.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Logo } from '../kit/index.js';
import { invoke } from '../native.js';
import { APP_COMMAND, APP_QUIT_TYPE, APP_STORAGE, openSettings, writeSetting } from './quit/settings.js';
import styles from './QuitAlert.module.css';

// A failure that the page does not handle goes on to crash reporting as an unhandled one.
const leaveUnhandled = (error) => {
  Promise.reject(error);
};

export default function QuitAlert() {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(false);
  const [boxShown, setBoxShown] = useState(true);

  // With "background" stored, this window only shows for a quit from the menu, where the box
  // would offer what is already stored.
  const read = useCallback(async () => {
    const store = await openSettings();
    if ((await store.get(APP_STORAGE.QUIT_TYPE)) === APP_QUIT_TYPE.BACKGROUND) setBoxShown(false);
  }, []);

  useEffect(() => {
    read();
    const onFocus = () => {
      read();
      setTicked(false);
      setBoxShown(true);
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [read]);

  const tick = (checked) => {
    if (checked) invoke('send_log_click', { area: 'mau.finishaskback' });
    else writeSetting(APP_STORAGE.QUIT_TYPE, APP_QUIT_TYPE.ANSWER);
    setTicked(checked);
  };

  // The stored answer is written before the command leaves: `terminate` ends the program, and
  // with it any write still under way. A failed write does not stop the answer.
  const answer = async (quitType, area, command) => {
    if (ticked) await writeSetting(APP_STORAGE.QUIT_TYPE, quitType).catch(leaveUnhandled);
    invoke('send_log_click', { area });
    invoke(command);
  };

  return (
    <main className={styles.page} data-route="exit">
      <div className={styles.logoBlock}>
        <Logo className={styles.logo} />
      </div>
      <h1 className={styles.title}>{t('desktop.DESKTOP_ALERT_RUN_BACKGROUND')}</h1>
      <p className={styles.description}>{t('desktop.DESKTOP_SHORTCUT')}</p>
      <footer className={styles.footer}>
        {boxShown ? (
          <div className={styles.checkboxRow}>
            <Checkbox id="noDisplay" label={t('desktop.DESKTOP_DONT_SHOW_AGAIN')} checked={ticked} onChange={tick} />
          </div>
        ) : null}
        <Button variant="filled" onClick={() => answer(APP_QUIT_TYPE.BACKGROUND, 'mau.finishback', APP_COMMAND.BACKGROUND)}>
          {t('desktop.DESKTOP_RUN_BACKGROUND')}
        </Button>
        <Button variant="outlined" onClick={() => answer(APP_QUIT_TYPE.TERMINATE, 'mau.finishclose', APP_COMMAND.TERMINATE)}>
          {t('desktop.DESKTOP_EXIT')}
        </Button>
      </footer>
    </main>
  );
}
