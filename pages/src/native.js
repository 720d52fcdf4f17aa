// The only place the pages touch the page API object that the native shell places in every page
// (window.__DIDI__). Everything else imports from here.

/** @returns {any} the page API object, or undefined outside the program (a plain browser). */
const api = () => (typeof window === 'undefined' ? undefined : window.__DIDI__);

const unavailable = () => Promise.reject(new Error('native API unavailable'));

export function hasNative() {
  return !!api();
}

/**
 * Runs a command of the native side: a bridge command ("update_theme") or a platform-service
 * operation ("plugin:os|locale").
 * @param {string} cmd
 * @param {object} [args]
 * @returns {Promise<any>} the command's JSON answer; rejected with the command's error
 */
export function invoke(cmd, args) {
  const native = api();
  if (!native) return unavailable();
  return native.core.invoke(cmd, args === undefined ? {} : args);
}

/**
 * @typedef {{event: string, id: number, payload: any}} NativeEvent
 * @param {string} event
 * @param {(message: NativeEvent) => void} handler
 * @returns {Promise<() => void>} a function that ends the listening
 */
export function listen(event, handler) {
  const native = api();
  if (!native) return Promise.resolve(() => {});
  return native.event.listen(event, handler);
}

/** Like `listen`, but the listening ends before the first delivery is handled. */
export function once(event, handler) {
  const native = api();
  if (!native) return Promise.resolve(() => {});
  return native.event.once(event, handler);
}

/** Ends a listening by the id that its events carry. */
export function unlisten(event, id) {
  const native = api();
  if (!native) return Promise.resolve();
  return native.event.unlisten(event, id);
}

/** Sends an event to every listener. */
export function emit(event, payload) {
  const native = api();
  if (!native) return unavailable();
  return native.event.emit(event, payload);
}

/** Sends an event to the listeners of one window. */
export function emitTo(target, event, payload) {
  const native = api();
  if (!native) return unavailable();
  return native.event.emitTo(target, event, payload);
}

/**
 * A channel that a command answers on more than once (download progress). Pass it among the
 * command's arguments.
 * @param {(message: any) => void} onmessage
 */
export function createChannel(onmessage) {
  const native = api();
  if (!native) return { onmessage, toJSON: () => null };
  return new native.core.Channel(onmessage);
}

/** The OS family that the native side placed in the page ("linux", "macos", ...), or null. */
export function osFamily() {
  const value = api()?.os?.osFamily;
  return typeof value === 'string' ? value : null;
}

/** The base address of the update host, without a trailing "/"; empty when unknown. */
export function updateServer() {
  const value = api()?.os?.updateServer;
  return typeof value === 'string' ? value : '';
}

/** The label of the window that shows this page; empty outside the program. */
export function windowLabel() {
  const value = api()?.window?.label;
  return typeof value === 'string' ? value : '';
}

// ---------------------------------------------------------------------------------------------
// Requests through the native HTTP service (only the update host is in its scope).

async function bodyBytes(body) {
  if (body == null) return null;
  if (typeof body === 'string') return new TextEncoder().encode(body);
  if (body instanceof Uint8Array) return body;
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  if (typeof Blob !== 'undefined' && body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  return new TextEncoder().encode(String(body));
}

// Answer headers come from the network: a name the browser would refuse is left out.
function answerHeaders(pairs) {
  const headers = new Headers();
  for (const pair of Array.isArray(pairs) ? pairs : []) {
    try {
      headers.append(String(pair[0]), String(pair[1]));
    } catch (_) {
      // not a valid header
    }
  }
  return headers;
}

function makeAnswer(answer, bytes) {
  const status = Number(answer?.status) || 0;
  return {
    status,
    statusText: String(answer?.statusText ?? ''),
    url: String(answer?.url ?? ''),
    ok: status >= 200 && status < 300,
    headers: answerHeaders(answer?.headers),
    body: bytes,
    text: async () => new TextDecoder().decode(bytes),
    json: async () => JSON.parse(new TextDecoder().decode(bytes)),
    arrayBuffer: async () => bytes.slice().buffer,
  };
}

const canceled = () => new Error('Request canceled');

/**
 * A fetch through the native HTTP service. Only method, URL, headers and body travel; settings
 * such as the referrer policy stay in the page. An abort cancels the native request.
 * @param {string} url
 * @param {{method?: string, headers?: HeadersInit, body?: any, signal?: AbortSignal,
 *          maxRedirections?: number, connectTimeout?: number}} [init]
 */
export async function httpFetch(url, init = {}) {
  const signal = init.signal;
  if (signal?.aborted) throw canceled();
  const http = api()?.http;
  if (!http) throw new Error('native API unavailable');
  const headers = [...new Headers(init.headers || {})];
  const data = await bodyBytes(init.body);
  const config = { method: init.method || 'GET', url: String(url), headers, data };
  if (init.maxRedirections !== undefined) config.maxRedirections = init.maxRedirections;
  if (init.connectTimeout !== undefined) config.connectTimeout = init.connectTimeout;
  const rid = await http.fetch(config);

  let onAbort = null;
  const aborted = new Promise((_, reject) => {
    onAbort = () => {
      // The page has given up on the request: a failed cancel changes nothing for it.
      Promise.resolve()
        .then(() => http.fetchCancel(rid))
        .catch(() => {});
      reject(canceled());
    };
  });
  aborted.catch(() => {});
  if (signal) {
    if (signal.aborted) onAbort();
    else signal.addEventListener('abort', onAbort, { once: true });
  }
  try {
    const answer = await Promise.race([http.fetchSend(rid), aborted]);
    const bytes = await Promise.race([http.fetchReadBody(answer.rid), aborted]);
    return makeAnswer(answer, bytes);
  } finally {
    if (signal) signal.removeEventListener('abort', onAbort);
  }
}

/** Hides the window that shows this page; the window keeps its page for a later showing. */
export function hideOwnWindow() {
  return invoke('plugin:window|hide', { label: windowLabel() });
}
