// The page functions of the "clipboard-manager" service, added to the page API object as "clipboardManager".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:clipboard-manager|' + cmd, args);
  const service = {
    readText: (args) => call('read_text', args),
  };
  Object.defineProperty(api, 'clipboardManager', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
