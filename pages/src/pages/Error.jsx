// The error dialog of the service page (named apart from the global Error). It has no texts of its
// own: the bridge sends title, body and button label, already in the user's language, before it
// shows the window. Everything is shown as plain text.
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { Button } from '../kit/index.js';
import { hideOwnWindow, listen } from '../native.js';
import { readyToPaint } from '../shell/laidOut.js';
import { WarningIcon } from './dialogs/icons.jsx';
import styles from './Error.module.css';

const text = (value) => (value === undefined || value === null ? '' : String(value));

/** What one payload shows; a payload that is not an object shows like one without fields. */
export function errorData(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  return { title: text(p.title), body: text(p.body), buttonLabel: text(p.button_label) };
}

/** Enter on its own, not while an input method is composing: what presses a dialog's default button. */
export const isDefaultKey = (event) =>
  event.key === 'Enter' && !event.isComposing && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;

const close = () => hideOwnWindow().catch(() => {});

export default function ErrorPage() {
  const [data, setData] = useState(() => errorData(null));

  useEffect(() => {
    let live = true;
    let stop = null;
    // Drawn at once; the window is shown once the page is ready to paint the data.
    listen('onErrorData', ({ payload }) => {
      flushSync(() => setData(errorData(payload)));
      return readyToPaint();
    }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  // The button is the dialog's default: Enter presses it wherever the focus is in the page.
  useEffect(() => {
    const onKey = (event) => {
      if (!isDefaultKey(event)) return;
      event.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const message = data.body !== '';
  return (
    <main className={styles.page} data-route="error" data-layout={message ? 'message' : 'short'}>
      {message ? (
        <div className={styles.text}>
          <h1 className={styles.title}>{data.title}</h1>
          <p className={styles.body}>{data.body}</p>
        </div>
      ) : (
        <>
          <WarningIcon className={styles.icon} />
          <h1 className={styles.title}>{data.title}</h1>
        </>
      )}
      <div className={styles.footer}>
        <Button variant={message ? 'filled' : 'outlined'} onClick={close}>
          {data.buttonLabel}
        </Button>
      </div>
    </main>
  );
}
