import cx from './cx.js';
import styles from './Tooltip.module.css';

export default function Tooltip({ text, placement = 'top-center', children }) {
  return (
    <div className={styles.tooltip}>
      <div className={cx(styles.bubble, placement === 'top-right' ? styles.topRight : styles.topCenter)} role="tooltip">
        {text}
      </div>
      {children}
    </div>
  );
}
