// The exit window: shown when the user closes or quits and the stored choice says to ask. It
// either keeps the program running in the tray or ends it, and can make that answer the stored
// choice.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Logo } from '../kit/index.js';
import { invoke, listen } from '../native.js';
import { useWindowShowings, useWindowVisible } from '../shell/visibility.js';
import { leaveUnhandled, useNotSavedNotice } from './quit/notSaved.jsx';
import { APP_COMMAND, APP_QUIT_TYPE, APP_STORAGE, openSettings, writeSetting } from './quit/settings.js';
import styles from './QuitAlert.module.css';

export default function QuitAlert() {
  const { t } = useTranslation();
  const [ticked, setTicked] = useState(false);
  const [boxShown, setBoxShown] = useState(true);

  // With "background" stored, this window only shows for a quit from the menu, where the box
  // would offer what is already stored. Each reading decides the box afresh, so a choice changed
  // in the settings window since the last showing counts; only the latest reading decides, as an
  // earlier one may answer after it.
  const readings = useRef(0);
  const read = useCallback(async () => {
    const reading = (readings.current += 1);
    const store = await openSettings();
    const stored = await store.get(APP_STORAGE.QUIT_TYPE);
    if (reading === readings.current) setBoxShown(stored !== APP_QUIT_TYPE.BACKGROUND);
  }, []);

  useEffect(() => {
    read();
    // The window takes the focus as it shows; the reading there keeps the box right when the
    // engine tells of the showing late or not at all.
    window.addEventListener('focus', read);
    return () => window.removeEventListener('focus', read);
  }, [read]);

  // Each showing of the window asks afresh: the box is unticked as the window goes, since the
  // engine may report the showing only after the user has already ticked it. Focus alone changes
  // nothing but the box's display: the user may click another window and come back to a box they
  // have just ticked.
  const visible = useWindowVisible();
  // The program tells of each new question before the window shows: the engine's own report of a
  // hiding and a showing close together can come late or not at all.
  useEffect(() => {
    let live = true;
    let stop = () => {};
    listen('onQuitAsk', () => {
      setTicked(false);
      read();
    }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop();
    };
  }, [read]);
  useWindowShowings({
    onHidden: () => {
      setTicked(false);
      read();
    },
    onShown: read,
  });

  // An answer hides the window or ends the program at once, so the notice of a remembered choice
  // that was not kept waits for the window's next showing to count its time.
  const [notice, showNotKept] = useNotSavedNotice({ duration: visible ? 3000 : 0 });
  const remember = (quitType) =>
    writeSetting(APP_STORAGE.QUIT_TYPE, quitType).catch((error) => {
      showNotKept();
      leaveUnhandled(error);
    });

  const tick = (checked) => {
    if (checked) invoke('send_log_click', { area: 'mau.finishaskback' });
    else remember(APP_QUIT_TYPE.ANSWER);
    setTicked(checked);
  };

  // The stored answer is written before the command leaves: `terminate` ends the program, and
  // with it any write still under way. A failed write does not stop the answer.
  const answer = async (quitType, area, command) => {
    if (ticked) await remember(quitType);
    invoke('send_log_click', { area });
    invoke(command);
  };

  return (
    <main className={styles.page} data-route="exit">
      {notice}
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
