// The page functions of the "http" service, added to the page API object as "http".
// Bytes cross the bridge as Base64 text: `fetch` takes the body as a Uint8Array (or null) and
// `fetchReadBody` gives one back.
(function () {
  'use strict';
  const api = window.__DIDI__;
  if (!api) return;
  const call = (cmd, args) => api.core.invoke('plugin:http|' + cmd, args);

  function toBase64(bytes) {
    let binary = '';
    const step = 0x8000;
    for (let i = 0; i < bytes.length; i += step) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + step));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(typeof text === 'string' ? text : '');
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  const service = {
    // config: {method, url, headers: [[name, value], ...], data: Uint8Array | null,
    //          maxRedirections?, connectTimeout?}  ->  request id
    fetch: (config) => {
      const data = config && config.data != null ? toBase64(new Uint8Array(config.data)) : null;
      return call('fetch', { clientConfig: Object.assign({}, config, { data }) });
    },
    // -> {status, statusText, url, headers: [[name, value], ...], rid}
    fetchSend: (rid) => call('fetch_send', { rid }),
    // -> Uint8Array
    fetchReadBody: (rid) => call('fetch_read_body', { rid }).then(fromBase64),
    fetchCancel: (rid) => call('fetch_cancel', { rid }),
  };
  Object.defineProperty(api, 'http', { value: Object.freeze(service), enumerable: true, writable: false, configurable: false });
})();
