// Hands one event message (a JSON text bound to `message`) to the page's listeners; the promise
// their answers make, if any, is the native side's to wait for.
return window.__DIDI_INTERNAL__ ? window.__DIDI_INTERNAL__.deliver(message) : undefined;
