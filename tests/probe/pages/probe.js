// The local page of the framework probe: calls once itself, then frames the page it was told to.
(async function () {
  const config = window.__DIDI_INTERNAL__.config;
  try {
    await window.__DIDI__.core.invoke('check_valid_installed', {});
  } catch (_) {}
  for (const url of config.frames || []) {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  }
})();
