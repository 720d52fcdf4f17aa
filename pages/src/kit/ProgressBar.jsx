import { progressWidth } from './logic.js';
import styles from './ProgressBar.module.css';

export default function ProgressBar({ value = 0, max = 100 }) {
  return (
    <div className={styles.track} role="progressbar" aria-valuenow={value} aria-valuemin={0} aria-valuemax={max}>
      <div className={styles.bar} style={{ width: progressWidth(value, max) }} />
    </div>
  );
}
