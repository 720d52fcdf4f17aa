// The pages of the capture benchmark. In "main": listens for the picture and tells the host when
// it has arrived, and how long it is. In a capture window, which is kept between rounds: asks for
// its monitor once, and at each press sends the area the host chose, as the capture page would
// after a drag; the press is the first input the overlay takes. Like the page shell, it sends a
// command of the program once it is up, which lets the program show its window.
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
  document.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    api.core.invoke('capture', { area: bench.area, monitor: monitor ? monitor.name : '' });
  });
  // Up, as the page shell says it after the capture page's start: its first command.
  api.core.invoke('update_theme', { theme: 'light' });
})();
