// The page functions of the "shell" service, added to the page API object as "shell".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:shell|' + cmd, args);
  const service = {
    open: (args) => call('open', args),
  };
  Object.defineProperty(api, 'shell', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
