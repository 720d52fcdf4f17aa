import { useEffect, useRef } from 'react';
import styles from './Toast.module.css';

function OfflineIcon() {
  return (
    <svg className={styles.icon} width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path
        d="M4.6 12.5h6.9a2.9 2.9 0 0 0 .5-5.76A4.1 4.1 0 0 0 4.2 5.9 3.3 3.3 0 0 0 4.6 12.5Z"
        stroke="#fff"
        strokeWidth="1.4"
        strokeLinejoin="round"
      />
      <path d="M2.5 2.5l11 11" stroke="#282e31" strokeWidth="3" strokeLinecap="round" />
      <path d="M2.5 2.5l11 11" stroke="#fff" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

function CloseIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path d="M4 4l8 8M12 4l-8 8" stroke="#fff" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

// Calls `onClose` after `duration` ms (when above 0) or when its close link is pressed; its owner
// removes it.
export default function Toast({ align = 'top-right', iconName, text, duration = 3000, onClose }) {
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!(duration > 0)) return undefined;
    const timer = setTimeout(() => close.current?.(), duration);
    return () => clearTimeout(timer);
  }, [duration]);

  return (
    <div className={styles.toast} data-align={align} role="status">
      {iconName === 'offline' ? <OfflineIcon /> : null}
      <p className={styles.text}>{text}</p>
      <a
        className={styles.close}
        role="button"
        tabIndex={0}
        aria-label="Close"
        onClick={(event) => {
          event.preventDefault();
          close.current?.();
        }}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            close.current?.();
          }
        }}
      >
        <CloseIcon />
      </a>
    </div>
  );
}
