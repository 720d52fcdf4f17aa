import { createContext, useContext, useMemo, useState } from 'react';
import cx from './cx.js';
import styles from './Collapse.module.css';

export const CollapseContext = createContext({});

export function useCollapseContext() {
  return useContext(CollapseContext);
}

export function CollapseTitle({ text, children }) {
  const { isShow, setIsShow } = useCollapseContext();
  const toggle = (event) => {
    event.preventDefault();
    setIsShow?.((open) => !open);
  };
  return (
    <div className={styles.title}>
      {text !== undefined && text !== null ? <p>{text}</p> : children}
      <a
        className={cx(styles.toggle, isShow && styles.open)}
        role="button"
        tabIndex={0}
        aria-expanded={!!isShow}
        onClick={toggle}
        onKeyDown={(event) => (event.key === 'Enter' || event.key === ' ') && toggle(event)}
      >
        <span className={styles.chevron} />
      </a>
    </div>
  );
}

export function CollapseContent({ children }) {
  const { isShow } = useCollapseContext();
  return (
    <div className={styles.content} hidden={!isShow}>
      {children}
    </div>
  );
}

export default function Collapse({ defaultOpen = false, children }) {
  const [isShow, setIsShow] = useState(!!defaultOpen);
  const value = useMemo(() => ({ isShow, setIsShow }), [isShow]);
  return (
    <CollapseContext.Provider value={value}>
      <div className={styles.collapse}>{children}</div>
    </CollapseContext.Provider>
  );
}

Collapse.Title = CollapseTitle;
Collapse.Content = CollapseContent;
