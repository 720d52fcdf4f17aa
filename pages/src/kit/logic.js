// The arithmetic of the kit, kept apart so that it can be tested without rendering.

/** The bar's width: not clamped, and a `max` below 1 counts as 1. */
export function progressWidth(value = 0, max = 100) {
  return (Number(value) / Math.max(Number(max), 1)) * 100 + '%';
}

/** How long the bar takes to a new width when nothing comes sooner. */
export const PROGRESS_MOVE_MS = 300;

/**
 * How long the bar takes to the width of a change made at `now`: its full time, or the time since
 * the change before when that came sooner. A move begun again at every change eases in from
 * standing each time, so a bar fed faster than it moves would fall ever further behind its number;
 * this way it reaches each width before the next one comes, and never later than its full time.
 * @param {number | null} previousAt when the change before was made (null: none since shown)
 */
export function progressMoveMs(previousAt, now) {
  if (previousAt === null || previousAt === undefined) return PROGRESS_MOVE_MS;
  return Math.max(0, Math.min(PROGRESS_MOVE_MS, now - previousAt));
}

/** The entry of a radio group that is checked: `value` unless it is null or absent. */
export function radioCurrentValue(value, defaultValue) {
  return value === null || value === undefined ? defaultValue : value;
}
