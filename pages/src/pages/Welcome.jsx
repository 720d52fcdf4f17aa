// The first window: creates the main window, waits for the first login answer, checks for an
// update and either hands over to the main window or holds the user at the update gate.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { Autoplay, Pagination } from 'swiper/modules';
import { Swiper, SwiperSlide } from 'swiper/react';
import slide1 from '../assets/slide-1.svg';
import slide2 from '../assets/slide-2.svg';
import slide3 from '../assets/slide-3.svg';
import slide4 from '../assets/slide-4.svg';
import { Button, Logo, Spinner } from '../kit/index.js';
import { invoke, listen, once } from '../native.js';
import {
  gateFooter,
  INITIAL_PROGRESS,
  installFailure,
  pageView,
  progressStep,
  readUpdateType,
  runFirstCheck,
  updateAfterUnverified,
} from './update/gate.js';
import { fetchFromUpdateHost } from './update/host.js';
import { installAndRestart } from './update/install.js';
import NetworkErrorView from './update/NetworkErrorView.jsx';
import UpdatingView from './update/UpdatingView.jsx';
import styles from './Welcome.module.css';

const SLIDES = [
  { picture: slide1, title: 'desktop.DESKTOP_BENEFIT_DOCUMENT', text: 'desktop.DESKTOP_BENEFIT_DOCUMENT_SUB' },
  { picture: slide2, title: 'desktop.DESKTOP_BENEFIT_IMAGE', text: 'desktop.DESKTOP_BENEFIT_IMAGE_SUB' },
  { picture: slide3, title: 'desktop.DESKTOP_BENEFIT_TEXT', text: 'desktop.DESKTOP_BENEFIT_TEXT_SUB' },
  { picture: slide4, title: 'desktop.DESKTOP_BENEFIT_EDITING', text: 'desktop.DESKTOP_BENEFIT_EDITING_SUB' },
];

// The download gives up after this long without completing its request.
const DOWNLOAD_TIMEOUT_MS = 10000;

function Content({ number, title, text }) {
  const { t } = useTranslation();
  return (
    <div className={styles.slide} data-slide={number} style={{ backgroundImage: `url("${SLIDES[number - 1].picture}")` }}>
      <h2 className={styles.slideTitle}>{t(title)}</h2>
      <p className={styles.slideText}>
        <Trans i18nKey={text} />
      </p>
    </div>
  );
}

function Carousel() {
  return (
    <div className={styles.carousel}>
      <Swiper
        className={styles.swiper}
        modules={[Autoplay, Pagination]}
        slidesPerView={1}
        spaceBetween={0}
        loop
        autoplay={{ delay: 2000, disableOnInteraction: false }}
        pagination={{ clickable: true }}
      >
        {SLIDES.map((slide, index) => (
          <SwiperSlide key={slide.title}>
            <Content number={index + 1} title={slide.title} text={slide.text} />
          </SwiperSlide>
        ))}
      </Swiper>
    </div>
  );
}

function Footer({ kind, locked, onUpdate }) {
  const { t } = useTranslation();
  const showMain = () => invoke('show_main');
  let buttons;
  switch (kind) {
    case 'manual':
    case 'forced':
      buttons = (
        <>
          {kind === 'manual' ? (
            <Button variant="outlined" onClick={showMain}>
              {t('desktop.DESKTOP_UPDATE_LATER')}
            </Button>
          ) : (
            <Button variant="outlined" onClick={() => invoke('terminate')}>
              {t('desktop.DESKTOP_EXIT')}
            </Button>
          )}
          <Button variant="filled" disabled={locked} onClick={onUpdate}>
            {t('desktop.DESKTOP_UPDATE')}
          </Button>
        </>
      );
      break;
    case 'login':
      buttons = (
        <Button variant="filled" onClick={showMain}>
          {t('desktop.DESKTOP_LOG_IN')}
        </Button>
      );
      break;
    default:
      buttons = (
        <Button variant="filled" loading>
          <Spinner variant="dot" />
        </Button>
      );
  }
  return (
    <footer className={styles.footer} data-footer={kind}>
      {buttons}
    </footer>
  );
}

export default function Welcome() {
  const { t } = useTranslation();
  const [updating, setUpdating] = useState(false);
  const [checking, setChecking] = useState(true);
  const [failed, setFailed] = useState(false);
  const [failure, setFailure] = useState('network');
  const [locked, setLocked] = useState(false);
  const [available, setAvailable] = useState(false);
  const [updateType, setUpdateType] = useState(undefined);
  const [progress, setProgress] = useState(INITIAL_PROGRESS);
  const pending = useRef(null);
  const checked = useRef(false);

  const checkUpdate = useCallback(async (loggedIn) => {
    // The first login answer only: later page loads in the main window change nothing here.
    if (checked.current) return;
    checked.current = true;
    setAvailable(false);
    const result = await runFirstCheck({
      loggedIn,
      pending: pending.current,
      check: () => invoke('plugin:updater|check'),
      validInstalled: () => invoke('check_valid_installed'),
      fetchUpdateType: async () => readUpdateType(await fetchFromUpdateHost('/update/type')),
      showMain: () => invoke('show_main'),
      onAvailable: (handle) => {
        pending.current = handle;
        setChecking(false);
        setAvailable(true);
      },
    });
    pending.current = result.pending;
    setAvailable(result.available);
    if (result.available) setUpdateType(result.updateType);
    setChecking(false);
  }, []);

  useEffect(() => {
    let live = true;
    const stops = [];
    const keep = (stop) => (live ? stops.push(stop) : stop());
    (async () => {
      keep(await once('onLoggedIn', (message) => checkUpdate(!!message?.payload?.isLogin)));
      if (!live) return;
      keep(await listen('onUpdating', () => setLocked(true)));
      if (!live) return;
      await invoke('main_create', { ua: navigator.userAgent });
    })();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, [checkUpdate]);

  const startUpdate = useCallback(async () => {
    if (!(await invoke('check_valid_installed'))) return;
    setFailed(false);
    const update = pending.current;
    if (!update) return;
    setProgress(INITIAL_PROGRESS);
    setUpdating(true);
    // Not waited for: the download starts at once. A failure reaches crash reporting.
    invoke('listen_update_event');
    try {
      await installAndRestart(update, (message) => setProgress((p) => progressStep(p, message)), DOWNLOAD_TIMEOUT_MS);
    } catch (error) {
      setFailure(installFailure(error));
      setFailed(true);
    }
  }, []);

  const cancelUpdate = () => {
    setFailed(false);
    setUpdating(false);
    setLocked(false);
  };

  // Update and Retry: the pending update, fetched again after a broken transfer; after its package
  // failed its check, only what a new check offers in its place.
  const retryUpdate = async () => {
    if (failure !== 'not-verified') return startUpdate();
    const next = await updateAfterUnverified({ unverified: pending.current, check: () => invoke('plugin:updater|check') });
    if (next.failure) {
      setFailure(next.failure);
      setUpdating(true);
      setFailed(true);
      return;
    }
    if (!next.update) return cancelUpdate();
    pending.current = next.update;
    return startUpdate();
  };

  const view = pageView({ updating, installFailed: failed });
  const gate = !checking && available;

  return (
    <main className={styles.page} data-route="welcome" data-view={view}>
      {view === 'updating' && <UpdatingView progress={progress} />}
      {view === 'network-error' && <NetworkErrorView onRetry={retryUpdate} onCancel={cancelUpdate} failure={failure} />}
      {view === 'main' && (
        <>
          <Carousel />
          <div className={styles.content}>
            <Logo className={styles.logo} />
            {gate ? (
              <>
                <h1 className={styles.title}>
                  <Trans i18nKey="desktop.DESKTOP_PLEASE_UPDATE" />
                </h1>
                <p className={styles.description}>
                  <Trans i18nKey="desktop.DESKTOP_UPDATED_NONEBR" />
                </p>
                <a
                  className={styles.history}
                  role="button"
                  tabIndex={0}
                  onClick={(event) => {
                    event.preventDefault();
                    invoke('update_history_open');
                  }}
                >
                  {t('desktop.DESKTOP_VIEW_UPDATE_HISTORY').trim()}
                </a>
              </>
            ) : (
              <h1 className={styles.title}>
                <Trans i18nKey="desktop.DESKTOP_HOME_SUB" />
              </h1>
            )}
            <Footer kind={gateFooter({ checking, available, updateType })} locked={locked} onUpdate={retryUpdate} />
          </div>
        </>
      )}
    </main>
  );
}
