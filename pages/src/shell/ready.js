// The mark a page leaves once its route has rendered and its effects (its listeners among them)
// have run. Test builds write the page console out, where the start-up benchmark counts these
// lines; the performance mark is there for the engine's own inspector.
//
// Beside it the page writes where its start went, on the clock the benchmark shares with the
// native side (milliseconds since the epoch): its document fetched, the shell's script run
// (fetched, compiled and evaluated), the route rendered, and later its first paint, which only a
// shown window has.
export const READY_PREFIX = 'route-ready ';
export const TIMING_PREFIX = 'route-timing ';
export const PAINT_PREFIX = 'route-paint ';
export const SHELL_MARK = 'shell-start';

const epochMs = (at) =>
  at === undefined ? null : Math.round((performance.timeOrigin + at) * 10) / 10;

/** The shell's script has been evaluated up to its own start-up code. */
export function markShellStart() {
  performance.mark(SHELL_MARK);
}

/** Where the page's start went, each step as the time it ended (ms since the epoch) or null. */
export function startTimings() {
  const [document] = performance.getEntriesByType('navigation');
  const [shell] = performance.getEntriesByName(SHELL_MARK);
  return {
    navigation: epochMs(0),
    document: epochMs(document?.responseEnd),
    shell: epochMs(shell?.startTime),
    rendered: epochMs(performance.now()),
  };
}

function reportFirstPaint(path) {
  if (typeof PerformanceObserver === 'undefined') return;
  const observer = new PerformanceObserver((list) => {
    const paint = list.getEntries().find((entry) => entry.name === 'first-contentful-paint');
    if (!paint) return;
    observer.disconnect();
    console.info(`${PAINT_PREFIX}${path} ${epochMs(paint.startTime)}`);
  });
  try {
    observer.observe({ type: 'paint', buffered: true });
  } catch {
    // An engine without paint timing: the benchmark goes without this step.
  }
}

export function markRouteReady(path) {
  performance.mark(`${READY_PREFIX}${path}`);
  console.info(`${READY_PREFIX}${path}`);
  console.info(`${TIMING_PREFIX}${path} ${JSON.stringify(startTimings())}`);
  reportFirstPaint(path);
}
