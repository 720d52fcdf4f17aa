// The frame that each page shows until its own content is built.
import styles from './Placeholder.module.css';

export default function Placeholder({ route, title, children }) {
  return (
    <main className={styles.page} data-route={route}>
      {title ? <h1 className={styles.title}>{title}</h1> : null}
      {children}
    </main>
  );
}
