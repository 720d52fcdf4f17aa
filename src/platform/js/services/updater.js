// The page functions of the "updater" service, added to the page API object as "updater".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:updater|' + cmd, args);
  const service = {
    check: (args) => call('check', args),
    downloadAndInstall: (args) => call('download_and_install', args),
  };
  Object.defineProperty(api, 'updater', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
