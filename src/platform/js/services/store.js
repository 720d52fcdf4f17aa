// The page functions of the "store" service, added to the page API object as "store".
//
//   const store = await window.__DIDI__.store.load('settings.bin');
//   await store.get('quitType');          // the stored value, or undefined when there is none
//   await store.set('quitType', 'answer'); // in memory, seen by the native side at once
//   await store.save();                   // written to disk (the store also saves by itself)
//
// The same calls exist with the file name first: get(name, key), set(name, key, value), save(name).
// The name is the store file's name, never a path; any other name is refused.
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:store|' + cmd, args);
  // An object is taken as the whole argument record ({ path, key, value }).
  const record = (name, extra) => {
    const args = name !== null && typeof name === 'object' ? Object.assign({}, name) : { path: String(name) };
    for (const [k, v] of Object.entries(extra)) if (v !== undefined) args[k] = v;
    return args;
  };
  const get = (name, key) =>
    call('get', record(name, { key: key === undefined ? undefined : String(key) })).then((answer) =>
      answer && answer.exists ? answer.value : undefined,
    );
  const set = (name, key, value) =>
    call('set', record(name, { key: key === undefined ? undefined : String(key), value })).then(() => undefined);
  const save = (name) => call('save', record(name, {})).then(() => undefined);
  const handle = (path) =>
    Object.freeze({
      path,
      get: (key) => get(path, key),
      set: (key, value) => set(path, key, value),
      save: () => save(path),
    });
  const service = {
    load: (name) => call('load', record(name, {})).then((path) => handle(path)),
    get,
    set,
    save,
  };
  Object.defineProperty(api, 'store', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
