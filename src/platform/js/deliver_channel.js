// Hands one channel message (a JSON text bound to `message`) to the page's channel.
if (window.__DIDI_INTERNAL__) window.__DIDI_INTERNAL__.deliverChannel(message);
