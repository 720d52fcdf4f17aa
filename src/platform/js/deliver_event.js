// Hands one event message (a JSON text bound to `message`) to the page's listeners.
if (window.__DIDI_INTERNAL__) window.__DIDI_INTERNAL__.deliver(message);
