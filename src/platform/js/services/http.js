// The page functions of the "http" service, added to the page API object as "http".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:http|' + cmd, args);
  const service = {
    fetch: (args) => call('fetch', args),
    fetchSend: (args) => call('fetch_send', args),
    fetchReadBody: (args) => call('fetch_read_body', args),
    fetchCancel: (args) => call('fetch_cancel', args),
  };
  Object.defineProperty(api, 'http', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
