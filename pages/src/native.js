// The only place the pages touch the page API object of the native shell.
const api = () => window.__DIDI__;

export function hasNative() {
  return typeof window !== 'undefined' && !!window.__DIDI__;
}

export function invoke(cmd, args) {
  if (!hasNative()) return Promise.reject(new Error('native API unavailable'));
  return api().core.invoke(cmd, args);
}

export function listen(event, handler) {
  if (!hasNative()) return Promise.resolve(() => {});
  return api().event.listen(event, handler);
}

export function emit(event, payload) {
  if (!hasNative()) return Promise.resolve();
  return api().event.emit(event, payload);
}

export function currentLabel() {
  return hasNative() ? api().window.label : '';
}
