// The mark a page leaves once its route has rendered and its effects (its listeners among them)
// have run. Test builds write the page console out, where the start-up benchmark counts these
// lines; the performance mark is there for the engine's own inspector.
export const READY_PREFIX = 'route-ready ';

export function markRouteReady(path) {
  performance.mark(`${READY_PREFIX}${path}`);
  console.info(`${READY_PREFIX}${path}`);
}
