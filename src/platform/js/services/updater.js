// The page functions of the "updater" service, added to the page API object as "updater".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:updater|' + cmd, args);
  const service = {
    check: (args) => call('check', args),
    downloadAndInstall: (args) => call('download_and_install', args),
    // The verified package stays with its handle until install({rid}) puts it in place.
    download: (args) => call('download', args),
    install: (args) => call('install', args),
  };
  Object.defineProperty(api, 'updater', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
