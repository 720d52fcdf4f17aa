// The pages of the capture benchmark. In "main": listens for the picture and tells the host when
// it has arrived, and how long it is. In a capture window: asks for its monitor and at once sends
// the area the host chose, as the capture page would after a drag.
(async () => {
  const api = window.__DIDI__;
  const config = window.__DIDI_INTERNAL__.config;
  const bench = config.bench;
  if (config.label === 'main') {
    await api.event.listen('onScreenCaptured', (event) => {
      const url = event.payload;
      api.core.invoke(bench.arrived, { length: url.length, png: url.startsWith('data:image/png;base64,') });
    });
    await api.core.invoke(bench.ready, {});
    return;
  }
  const monitor = await api.core.invoke('plugin:window|current_monitor', { label: config.label });
  api.core.invoke('capture', { area: bench.area, monitor: monitor ? monitor.name : '' });
})();
