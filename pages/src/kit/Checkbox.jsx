import styles from './Checkbox.module.css';

// Shows the `checked` that the page passes; keeps no state of its own.
export default function Checkbox({ id, label, checked, onChange }) {
  return (
    <div className={styles.checkbox}>
      <input
        className={styles.input}
        type="checkbox"
        id={id}
        checked={!!checked}
        onChange={(event) => onChange?.(event.target.checked)}
      />
      <label className={styles.label} htmlFor={id}>
        {label}
      </label>
    </div>
  );
}
