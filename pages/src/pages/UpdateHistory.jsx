// The release history: one collapsible entry per release, with its notes in the page language.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Collapse } from '../kit/index.js';
import { readHistory, releaseDate, releaseNotes } from './history/entries.js';
import ReleaseNotes from './history/ReleaseNotes.jsx';
import { fetchFromUpdateHost } from './update/host.js';
import styles from './UpdateHistory.module.css';

function Entry({ entry, language }) {
  const { t } = useTranslation();
  const notes = releaseNotes(entry.notes, language);
  const date = releaseDate(entry.pub_date);
  return (
    <Collapse>
      <Collapse.Title>
        <div className={styles.titleRow}>
          <p className={styles.entryTitle}>{`[${t('desktop.DESKTOP_UPDATE')}] v${entry.version ?? ''}`}</p>
          {date ? <p className={styles.date}>{date}</p> : null}
        </div>
      </Collapse.Title>
      <Collapse.Content>
        <div className={styles.notes}>{notes ? <ReleaseNotes text={notes} /> : <p>-</p>}</div>
      </Collapse.Content>
    </Collapse>
  );
}

export default function UpdateHistory() {
  const { t, i18n } = useTranslation();
  const [entries, setEntries] = useState([]);

  // Not caught: a failed request keeps the list and reaches crash reporting.
  const load = useCallback(async () => {
    const list = readHistory(JSON.parse(await fetchFromUpdateHost('/releases/history/v2')));
    if (list) setEntries(list);
  }, []);

  useEffect(() => {
    load();
    const onFocus = () => load();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [load]);

  return (
    <main className={styles.page} data-route="update-history">
      <h1 className={styles.heading}>{t('desktop.DESKTOP_UPDATE_HISTORY')}</h1>
      {entries.map((entry, index) => (
        // By position: an entry keeps its open state across replies.
        // eslint-disable-next-line react/no-array-index-key
        <Entry key={index} entry={entry} language={i18n.language} />
      ))}
    </main>
  );
}
