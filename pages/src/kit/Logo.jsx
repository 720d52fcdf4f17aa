import cx from './cx.js';
import styles from './Logo.module.css';

// The product wordmark; pages that need another size pass their own class for the box.
export default function Logo({ className }) {
  return <div className={cx(styles.logo, className)} role="img" aria-label="Tarova Didi" />;
}
