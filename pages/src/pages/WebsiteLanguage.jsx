// The drop-down list of the website translation's source or target languages. The bridge sends
// the list (JSON text) and the current choice before it shows the window; the window is hidden,
// not destroyed, between showings, so the page keeps the last list it received. A click sends the
// row's id back; the bridge closes the window, so the page marks nothing itself.
import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { invoke, listen } from '../native.js';
import { readyToPaint } from '../shell/laidOut.js';
import styles from './WebsiteLanguage.module.css';

/** The list and choice of one payload; none when its items are not a JSON array. */
export function languageData(payload) {
  const p = payload && typeof payload === 'object' ? payload : {};
  let items;
  try {
    items = JSON.parse(p.items);
  } catch {
    return null;
  }
  if (!Array.isArray(items)) return null;
  return { items, selected: p.selected };
}

const field = (item, name) => (item !== null && typeof item === 'object' ? item[name] : undefined);

function CheckMark() {
  return (
    <svg className={styles.check} width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" data-check>
      <path d="M3 8.5l3.2 3.2L13 4.8" fill="none" stroke="#118DFF" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

export default function WebsiteLanguage() {
  const [data, setData] = useState({ items: [], selected: '' });

  useEffect(() => {
    let live = true;
    let stop = null;
    // Drawn at once; the window is shown once the page is ready to paint the list.
    listen('onWebsiteLanguageData', ({ payload }) => {
      const next = languageData(payload);
      if (next) flushSync(() => setData(next));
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

  const choose = (id) => invoke('website_translation_language_select', { selected: id }).catch(() => {});

  return (
    <main className={styles.page} data-route="website-language">
      <ul className={styles.list}>
        {data.items.map((item, index) => {
          const id = field(item, 'id');
          const active = id === data.selected;
          const label = field(item, 'label');
          return (
            <li
              key={`${String(id)}\u0000${index}`}
              className={styles.row}
              data-id={id === undefined ? undefined : String(id)}
              data-active={active ? 'true' : undefined}
              onClick={() => choose(id)}
            >
              <span className={active ? `${styles.label} ${styles.active}` : styles.label}>
                {label === undefined || label === null ? '' : String(label)}
              </span>
              {active ? <CheckMark /> : null}
            </li>
          );
        })}
      </ul>
    </main>
  );
}
