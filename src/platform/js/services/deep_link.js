// The page functions of the "deep-link" service, added to the page API object as "deepLink".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:deep-link|' + cmd, args);
  const service = {
    getCurrent: (args) => call('get_current', args),
  };
  Object.defineProperty(api, 'deepLink', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
