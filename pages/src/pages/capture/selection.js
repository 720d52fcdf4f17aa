// The capture overlay's rules: the area between two points, the size a selection needs, and the
// points in whole CSS pixels, since the bridge takes whole numbers only.

/** How long after a drag ends the area is looked at. */
export const CHECK_DELAY_MS = 300;
/** A selection must be wider and taller than this (CSS pixels) to be sent. */
export const MIN_SIDE = 10;

export const ZERO_AREA = Object.freeze({ x: 0, y: 0, width: 0, height: 0 });

/**
 * A pointer position as a whole-pixel point on the page: rounded, and kept within the viewport,
 * so that a drag that runs off the window selects the part on its own monitor.
 */
export function pagePoint(x, y, viewportWidth, viewportHeight) {
  const whole = (value, max) => Math.min(Math.max(Math.round(Number(value) || 0), 0), Math.max(0, Math.floor(max)));
  return { x: whole(x, viewportWidth), y: whole(y, viewportHeight) };
}

/** The area between the press point `p` and the pointer `q`: the same for a drag and its mirror image. */
export function areaBetween(p, q) {
  return { x: Math.min(p.x, q.x), y: Math.min(p.y, q.y), width: Math.abs(p.x - q.x), height: Math.abs(p.y - q.y) };
}

/** Whether the area is big enough to be sent: 10 itself does not pass. */
export function passes(area) {
  return area.width > MIN_SIDE && area.height > MIN_SIDE;
}

/** The name in the window service's monitor answer; empty when there is none. */
export function monitorName(monitor) {
  return monitor && typeof monitor.name === 'string' ? monitor.name : '';
}
