import { useRef } from 'react';
import { PROGRESS_MOVE_MS, progressMoveMs, progressWidth } from './logic.js';
import styles from './ProgressBar.module.css';

export default function ProgressBar({ value = 0, max = 100 }) {
  const width = progressWidth(value, max);
  // When the width last changed and how long its move takes: kept across renders without a
  // render of their own, and the same however often one width is rendered.
  const move = useRef({ width, at: null, ms: PROGRESS_MOVE_MS });
  if (move.current.width !== width) {
    const at = performance.now();
    move.current = { width, at, ms: progressMoveMs(move.current.at, at) };
  }
  return (
    <div className={styles.track} role="progressbar" aria-valuenow={value} aria-valuemin={0} aria-valuemax={max}>
      <div className={styles.bar} style={{ width, transitionDuration: `${move.current.ms}ms` }} />
    </div>
  );
}
