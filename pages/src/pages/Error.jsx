// The error dialog of the service page (named apart from the global Error). It has no texts of its
// own: the bridge sends title, body and button label, already in the user's language, before it
// shows the window. Everything is shown as plain text.
import { useEffect, useState } from 'react';
import { Button } from '../kit/index.js';
import { hideOwnWindow, listen } from '../native.js';
import { WarningIcon } from './dialogs/icons.jsx';
import styles from './Error.module.css';

const text = (value) => (value === undefined || value === null ? '' : String(value));

/** What one payload shows; a payload that is not an object shows like one without fields. */
export function errorData(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  return { title: text(p.title), body: text(p.body), buttonLabel: text(p.button_label) };
}

export default function ErrorPage() {
  const [data, setData] = useState(() => errorData(null));

  useEffect(() => {
    let live = true;
    let stop = null;
    listen('onErrorData', ({ payload }) => setData(errorData(payload))).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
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
        <Button variant={message ? 'filled' : 'outlined'} onClick={() => hideOwnWindow().catch(() => {})}>
          {data.buttonLabel}
        </Button>
      </div>
    </main>
  );
}
