// The local page of the framework probe: calls once itself, then frames the page it was told to.
(async function () {
  const config = window.__DIDI_INTERNAL__.config;
  // A frame's message comes back as send_log_click, printed as "channel <label> <args>": a call of
  // this document's that a test can wait for after what the frame did before it sent the message.
  addEventListener('message', (event) => {
    window.__DIDI__.core.invoke('send_log_click', { area: 'message ' + String(event.data) }).catch(() => {});
  });
  try {
    await window.__DIDI__.core.invoke('check_valid_installed', {});
  } catch (_) {}
  if (config.channel) {
    const { core } = window.__DIDI__;
    const seen = [];
    const onEvent = new core.Channel((message) => {
      seen.push(message);
      core.invoke('send_log_click', { area: JSON.stringify(message) });
    });
    try {
      const answer = await core.invoke('plugin:updater|download_and_install', { rid: 1, onEvent });
      await core.invoke('send_log_click', { area: 'answered ' + JSON.stringify(answer) + ' after ' + seen.length });
    } catch (error) {
      await core.invoke('send_log_click', { area: 'failed ' + JSON.stringify(error) });
    }
  }
  for (const url of config.frames || []) {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  }
})();
