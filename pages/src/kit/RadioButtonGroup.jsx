import { radioCurrentValue } from './logic.js';
import styles from './RadioButtonGroup.module.css';

// Shows the value that the page passes (or the default); keeps no state of its own.
export default function RadioButtonGroup({ name, defaultValue, value, items = [], onChange }) {
  const current = radioCurrentValue(value, defaultValue);
  return (
    <div className={styles.group} role="radiogroup">
      {items.map((item) => (
        <label key={item.value} className={styles.entry}>
          {item.label}
          <input
            className={styles.input}
            type="radio"
            name={name}
            value={item.value}
            id={item.value}
            checked={item.value === current}
            onChange={(event) => onChange?.(event.target.value)}
          />
          <span className={styles.mark} />
        </label>
      ))}
    </div>
  );
}
