// The capture overlay, one per monitor: the user drags a rectangle over the screen, and the area
// goes to the native side with the name of this window's monitor 300 ms after the drag ends;
// Escape gives up. The page paints nothing but the selection box.
import { useEffect, useRef } from 'react';
import { invoke, windowLabel } from '../native.js';
import RectangleSelection from './capture/RectangleSelection.jsx';
import { areaBetween, CHECK_DELAY_MS, monitorName, passes, ZERO_AREA } from './capture/selection.js';
import styles from './Capture.module.css';

// Neither awaited nor examined: the native side closes this window as it handles either.
const send = (cmd, args) => invoke(cmd, args).catch(() => {});

export default function Capture() {
  const area = useRef(ZERO_AREA);
  const monitor = useRef('');
  const check = useRef(null);

  useEffect(() => {
    let live = true;
    invoke('plugin:window|current_monitor', { label: windowLabel() }).then(
      (m) => {
        if (live) monitor.current = monitorName(m);
      },
      () => {},
    );
    const onKey = (event) => {
      if (event.key === 'Escape') send('capture_close');
    };
    window.addEventListener('keydown', onKey);
    return () => {
      live = false;
      window.removeEventListener('keydown', onKey);
      clearTimeout(check.current);
    };
  }, []);

  const cancelCheck = () => {
    clearTimeout(check.current);
    check.current = null;
  };

  const runCheck = () => {
    check.current = null;
    if (!passes(area.current)) return;
    send('capture', { area: area.current, monitor: monitor.current });
    area.current = ZERO_AREA;
  };

  return (
    <RectangleSelection
      className={styles.surface}
      onPress={() => {
        cancelCheck();
        area.current = ZERO_AREA;
      }}
      onMove={(p, q) => {
        area.current = areaBetween(p, q);
      }}
      onEnd={() => {
        cancelCheck();
        check.current = setTimeout(runCheck, CHECK_DELAY_MS);
      }}
    >
      <main className={styles.overlay} data-route="capture" />
    </RectangleSelection>
  );
}
