// The capture overlay: transparent over its monitor.
import styles from './Placeholder.module.css';

export default function Capture() {
  return <main className={styles.overlay} data-route="capture" />;
}
