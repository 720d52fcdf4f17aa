// The network notice: shown while the page is offline or the update host cannot be reached.
import { createContext, useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Toast } from '../kit/index.js';
import { invoke } from '../native.js';

export const NetworkContext = createContext({ isError: false, showError: () => {} });

function readOnline() {
  return typeof navigator === 'undefined' ? true : navigator.onLine !== false;
}

function useOnline() {
  const [online, setOnline] = useState(readOnline);
  useEffect(() => {
    const update = () => setOnline(readOnline());
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    const connection = navigator.connection;
    connection?.addEventListener?.('change', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
      connection?.removeEventListener?.('change', update);
    };
  }, []);
  return online;
}

/** @param {{ noticesShown?: boolean }} props false: the notice waits, kept for when it may show */
export default function NetworkProvider({ noticesShown = true, children }) {
  const { t } = useTranslation();
  const online = useOnline();
  const [probeFailed, setProbeFailed] = useState(false);
  const [noticeShown, setNoticeShown] = useState(false);

  useEffect(() => {
    if (!online || probeFailed) setNoticeShown(true);
    if (!online) return;
    // The answer itself is not used: only whether the update host answered.
    invoke('plugin:updater|check').then(
      () => setProbeFailed(false),
      () => setProbeFailed(true),
    );
  }, [online, probeFailed]);

  const showError = useCallback(() => setProbeFailed(false), []);
  const value = useMemo(() => ({ isError: !online || probeFailed, showError }), [online, probeFailed, showError]);
  const hide = useCallback(() => setNoticeShown(false), []);

  return (
    <NetworkContext.Provider value={value}>
      {noticesShown && noticeShown && <Toast iconName="offline" text={t('error.ERROR_NETWORK')} onClose={hide} />}
      {children}
    </NetworkContext.Provider>
  );
}
