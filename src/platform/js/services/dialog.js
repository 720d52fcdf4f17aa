// The page functions of the "dialog" service, added to the page API object as "dialog".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:dialog|' + cmd, args);
  const service = {
    message: (args) => call('message', args),
    ask: (args) => call('ask', args),
    confirm: (args) => call('confirm', args),
    open: (args) => call('open', args),
    save: (args) => call('save', args),
  };
  Object.defineProperty(api, 'dialog', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
