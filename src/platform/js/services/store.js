// The page functions of the "store" service, added to the page API object as "store".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:store|' + cmd, args);
  const service = {
    load: (args) => call('load', args),
    get: (args) => call('get', args),
    set: (args) => call('set', args),
    save: (args) => call('save', args),
  };
  Object.defineProperty(api, 'store', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
