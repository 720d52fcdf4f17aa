// The version window: the program's version, whether an update is due, the update itself, the
// update history and the licences.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Logo } from '../kit/index.js';
import { invoke, listen, osFamily, windowLabel } from '../native.js';
import { INITIAL_PROGRESS, installFailure, offeredUpdate, pageView, progressStep } from './update/gate.js';
import { installAndRestart } from './update/install.js';
import NetworkErrorView from './update/NetworkErrorView.jsx';
import UpdatingView from './update/UpdatingView.jsx';
import styles from './Info.module.css';

const setClosable = (value) => invoke('plugin:window|set_closable', { label: windowLabel(), value });
// An update is offered only when this installation can take it.
const checkForUpdate = () =>
  offeredUpdate(
    () => invoke('plugin:updater|check'),
    () => invoke('check_valid_installed'),
  );

// The page language as a language tag, so that lines break by that language's rules.
const LANGUAGE_TAGS = { cn: 'zh-Hans', tw: 'zh-Hant' };
const languageTag = (code) => LANGUAGE_TAGS[code] ?? code;

/** The licence page of the platform: every family but macOS takes the Windows one. */
export const licenceOs = (family) => (family === 'macos' ? 'mac' : 'win');

export default function Info() {
  const { t, i18n } = useTranslation();
  const [version, setVersion] = useState('');
  const [available, setAvailable] = useState(false);
  const [updating, setUpdating] = useState(false);
  // On until the first check has answered.
  const [failed, setFailed] = useState(true);
  const [installFailed, setInstallFailed] = useState(false);
  const [failure, setFailure] = useState('network');
  // The update whose package failed its check: a new check that offers it again installs nothing.
  const unverified = useRef(null);
  const [locked, setLocked] = useState(false);
  const [progress, setProgress] = useState(INITIAL_PROGRESS);
  const family = useRef(null);

  const refreshVersionInfo = useCallback(async () => {
    // Not caught: a failed read reaches crash reporting and leaves the page as it was.
    setVersion(await invoke('plugin:app|version'));
    setFailed(false);
    try {
      if (await checkForUpdate()) setAvailable(true);
    } catch (_) {
      setFailed(true);
    }
  }, []);

  useEffect(() => {
    let live = true;
    let stop = null;
    family.current = osFamily();
    refreshVersionInfo();
    const onFocus = () => refreshVersionInfo();
    listen('onUpdating', () => setLocked(true)).then((unlisten) => {
      if (!live) {
        unlisten();
        return;
      }
      stop = unlisten;
      window.addEventListener('focus', onFocus);
    });
    return () => {
      live = false;
      stop?.();
      window.removeEventListener('focus', onFocus);
    };
  }, [refreshVersionInfo]);

  const startUpdate = useCallback(async () => {
    await invoke('send_log_click', { area: 'mau.versionupdate' });
    setFailed(false);
    // A failed installation stays failed until another one starts: a Retry whose check fails or
    // finds nothing goes back to Retry and Cancel, never to a progress view with nothing behind it.
    let update;
    try {
      update = await checkForUpdate();
      if (!update) return;
      await setClosable(false);
    } catch (_) {
      setFailed(true);
      return;
    }
    // Offered again, the package that failed its check is not fetched again.
    if (update.rid === unverified.current?.rid) {
      setFailure('not-verified');
      setInstallFailed(true);
      setUpdating(true);
      return;
    }
    setInstallFailed(false);
    setProgress(INITIAL_PROGRESS);
    setUpdating(true);
    // Not waited for: the download starts at once. A failure reaches crash reporting.
    invoke('listen_update_event');
    try {
      await installAndRestart(update, (message) => setProgress((p) => progressStep(p, message)));
    } catch (error) {
      const why = installFailure(error);
      unverified.current = why === 'not-verified' ? update : null;
      setFailure(why);
      setInstallFailed(true);
    }
  }, []);

  // After a failed installation this also ends the updating state, so the user can close the
  // window and try again later.
  const cancelUpdate = useCallback(() => {
    setFailed(false);
    if (!updating) return;
    setInstallFailed(false);
    setUpdating(false);
    setLocked(false);
    setClosable(true);
  }, [updating]);

  const openHistory = async () => {
    await invoke('send_log_click', { area: 'mau.versionview' });
    await invoke('update_history_open');
  };

  const view = pageView({ updating, installFailed, checkFailed: failed });

  return (
    <main className={styles.page} data-route="info" data-view={view}>
      {view === 'updating' && <UpdatingView progress={progress} variant="info" />}
      {view === 'network-error' && (
        <NetworkErrorView
          variant="info"
          onRetry={available || updating ? startUpdate : undefined}
          onCancel={available || updating ? cancelUpdate : undefined}
          failure={updating && installFailed ? failure : 'network'}
        />
      )}
      {view === 'main' && (
        <>
          <div className={styles.logoBlock}>
            <Logo className={styles.logo} />
          </div>
          <h1 className={styles.version}>v. {version}</h1>
          <p className={styles.text}>{t(available ? 'desktop.DESKTOP_NEED_UPDATE' : 'desktop.DESKTOP_UP_TO_DATE')}</p>
          <footer className={styles.footer} lang={languageTag(i18n.language)}>
            <div className={styles.links}>
              <a
                className={styles.link}
                role="button"
                tabIndex={0}
                onClick={(event) => {
                  event.preventDefault();
                  openHistory();
                }}
              >
                {t('desktop.DESKTOP_UPDATE_HISTORY')}
              </a>
              <span className={styles.separator} />
              <a
                className={styles.link}
                role="button"
                tabIndex={0}
                onClick={(event) => {
                  event.preventDefault();
                  invoke('license_open', { os: licenceOs(family.current) });
                }}
              >
                {t('desktop.DESKTOP_LICENSES')}
              </a>
            </div>
            <div className={styles.button}>
              {available ? (
                <Button variant="filled" disabled={locked} onClick={startUpdate}>
                  {t('desktop.DESKTOP_UPDATE')}
                </Button>
              ) : (
                <Button variant="outlined" onClick={() => invoke('info_close')}>
                  {t('common.OK')}
                </Button>
              )}
            </div>
          </footer>
        </>
      )}
    </main>
  );
}
