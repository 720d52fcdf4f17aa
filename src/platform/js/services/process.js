// The page functions of the "process" service, added to the page API object as "process".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:process|' + cmd, args);
  const service = {
    exit: (args) => call('exit', args),
    restart: (args) => call('restart', args),
  };
  Object.defineProperty(api, 'process', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
