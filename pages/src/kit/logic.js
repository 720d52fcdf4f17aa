// The arithmetic of the kit, kept apart so that it can be tested without rendering.

/** The bar's width: not clamped, and a `max` below 1 counts as 1. */
export function progressWidth(value = 0, max = 100) {
  return (Number(value) / Math.max(Number(max), 1)) * 100 + '%';
}

/** The entry of a radio group that is checked: `value` unless it is null or absent. */
export function radioCurrentValue(value, defaultValue) {
  return value === null || value === undefined ? defaultValue : value;
}
