// The page functions of the "os" service, added to the page API object as "os".
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:os|' + cmd, args);
  const service = {
    locale: (args) => call('locale', args),
    family: (args) => call('family', args),
  };
  const config = window.__DIDI_INTERNAL__ ? window.__DIDI_INTERNAL__.config : {};
  service.osFamily = config.osFamily;
  service.updateServer = config.updateServer;
  Object.defineProperty(api, 'os', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
