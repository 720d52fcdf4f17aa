import cx from './cx.js';
import styles from './Button.module.css';

export default function Button({ variant = 'outlined', disabled = false, loading = false, onClick, children }) {
  return (
    <button
      type="button"
      className={cx(styles.button, variant === 'filled' ? styles.filled : styles.outlined, loading && styles.loading)}
      disabled={disabled}
      aria-busy={loading || undefined}
      data-variant={variant === 'filled' ? 'filled' : 'outlined'}
      onClick={() => onClick?.()}
    >
      {children}
    </button>
  );
}
