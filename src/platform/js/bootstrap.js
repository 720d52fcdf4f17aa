// The page API object, injected at document start into the top-level document of every window.
(function () {
  'use strict';
  if (window.__DIDI__) return;
  const CONFIG = __DIDI_CONFIG_JSON__;
  // The page's call key, handed over by the program's web-process extension for the top-level
  // document only and taken away before any script of the page runs. A request to the transport
  // without it is cancelled before its body leaves the page's process.
  const CALL_KEY = (() => {
    const held = Object.getOwnPropertyDescriptor(window, '__didiCallKey');
    delete window.__didiCallKey;
    return held && typeof held.value === 'string' ? held.value : '';
  })();
  const IPC_URL = 'ipc://localhost/?k=' + CALL_KEY;

  // Page scripts run after this one and may replace any global: what the API relies on is taken
  // now, before they can.
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const apply = Reflect.apply;
  const fetchCall = window.fetch;
  const readJson = Response.prototype.json;
  const toText = String;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const later = window.setTimeout;
  const settleAll = Promise.allSettled.bind(Promise);
  const promiseThen = Promise.prototype.then;
  const encode = TextEncoder.prototype.encode;
  const encoder = new TextEncoder();
  const byteLength = Object.getOwnPropertyDescriptor(
    Object.getPrototypeOf(Uint8Array.prototype), 'byteLength').get;
  const MapType = Map;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;

  // This document's own token: deliveries meant for another document (one that was under way when
  // this one replaced it, or one for another frame) do not carry it and are dropped.
  const TOKEN = (() => {
    const words = new Uint32Array(4);
    crypto.getRandomValues(words);
    let text = '';
    for (let i = 0; i < words.length; i++) text += (words[i] + 0x100000000).toString(16).slice(1);
    return text;
  })();

  // What this document may send, by its origin: the largest call, and what its calls may hold at
  // once. A call past either is refused here, unsent, with the same words the program uses.
  const LIMITS = (() => {
    const table = CONFIG.calls || {};
    const here = location.protocol + '//' + location.host;
    const origins = table.origins || {};
    const web = location.protocol === 'http:' || location.protocol === 'https:';
    const own = Object.prototype.hasOwnProperty.call(origins, here) ? origins[here] : null;
    const pair = own || (web && table.other) || [0, 0];
    return freeze({ cap: pair[0], inFlight: pair[1] });
  })();
  let bytesInFlight = 0;

  function checkRoom(size) {
    if (LIMITS.cap === 0) throw 'refused';
    if (size > LIMITS.cap) throw 'body of ' + size + ' bytes is over the limit of ' + LIMITS.cap;
    if (size > LIMITS.inFlight - bytesInFlight) {
      throw 'no room for another call: ' + bytesInFlight + ' bytes of calls are in flight, of at most ' +
        LIMITS.inFlight;
    }
  }

  // The long texts that a command takes after its call go in parts behind it, so that the native
  // side starts on the call before they have crossed: a saved file's dialog is up at once.
  const FOLLOWING = CONFIG.followingTexts || {};
  const LONG_TEXT = 1 << 20;
  const PART = 2 << 20;
  const NON_ASCII = /[^\x00-\x7f]/;
  const testPattern = RegExp.prototype.test;
  const sliceText = String.prototype.slice;
  const hasOwn = Object.prototype.hasOwnProperty;
  const assign = Object.assign;
  const isArray = Array.isArray;
  let nextCall = 1;

  // {args without the texts, texts: [[key, text], ...]}, or null when none of them follows. Only
  // a text of ASCII follows: its length in bytes is known without encoding it (a file's Base64).
  function followingTexts(cmd, args) {
    if (!apply(hasOwn, FOLLOWING, [cmd]) || args === null || typeof args !== 'object' ||
        isArray(args) || typeof args.toJSON === 'function') return null;
    const keys = FOLLOWING[cmd];
    let rest = null;
    const texts = [];
    for (let i = 0; i < keys.length; i++) {
      const text = args[keys[i]];
      if (typeof text !== 'string' || text.length < LONG_TEXT || apply(testPattern, NON_ASCII, [text])) continue;
      if (!rest) rest = assign({}, args);
      delete rest[keys[i]];
      texts[texts.length] = [keys[i], text];
    }
    return rest ? { args: rest, texts } : null;
  }

  async function post(body, part) {
    const headers = { 'Content-Type': 'text/plain;charset=UTF-8' };
    if (part) headers['Didi-Part'] = part;
    // No prototype: the engine reads options the page could otherwise answer for.
    const response = await apply(fetchCall, window, [IPC_URL, { __proto__: null, method: 'POST', headers, body }]);
    const reply = await apply(readJson, response, []);
    if (reply && reply.ok) return reply.value;
    throw reply ? reply.error : 'no answer';
  }

  // One part at a time, in order: the native side fills the texts in the order the call named them.
  async function sendParts(id, texts) {
    for (let i = 0; i < texts.length; i++) {
      const text = texts[i][1];
      for (let at = 0; at < text.length; at += PART) await post(apply(sliceText, text, [at, at + PART]), id);
    }
  }

  // The call and the texts that follow it are measured together, before any of it is sent.
  async function invoke(cmd, args) {
    const name = toText(cmd);
    const split = followingTexts(name, args);
    const message = { cmd: name, token: TOKEN, args: split ? split.args : args === undefined ? {} : args };
    let size = 0;
    if (split) {
      const sizes = [];
      for (let i = 0; i < split.texts.length; i++) {
        sizes[i] = [split.texts[i][0], split.texts[i][1].length];
        size += split.texts[i][1].length;
      }
      message.following = { id: TOKEN + (nextCall++).toString(16), texts: sizes };
    }
    const body = apply(encode, encoder, [stringify(message)]);
    size += apply(byteLength, body, []);
    checkRoom(size);
    bytesInFlight += size;
    try {
      const value = await post(body);
      if (split) await sendParts(message.following.id, split.texts);
      return value;
    } finally {
      bytesInFlight -= size;
    }
  }

  const handlers = new MapType();
  let nextId = 1;

  // `options.target`: a window label, so that only sends to all or to that label arrive; by
  // default every send of the event arrives, whichever window it was addressed to.
  async function listen(event, handler, options) {
    const id = nextId++;
    const target = options && options.target !== undefined && options.target !== null
      ? toText(options.target) : null;
    apply(mapSet, handlers, [id, { event: toText(event), handler }]);
    try {
      await invoke('plugin:event|listen', { event: toText(event), handler: id, target });
    } catch (error) {
      apply(mapDelete, handlers, [id]);
      throw error;
    }
    return () => unlisten(event, id);
  }

  async function once(event, handler, options) {
    let stop = null;
    stop = await listen(event, (message) => {
      if (stop) stop();
      handler(message);
    }, options);
    return stop;
  }

  function unlisten(event, id) {
    if (!apply(mapDelete, handlers, [id])) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: toText(event), eventId: id }).catch(() => {});
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: toText(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: toText(target),
      event: toText(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // The native side's message for this document, or nothing.
  function read(text) {
    let message;
    try {
      message = parse(text);
    } catch (_) {
      return null;
    }
    return message && message.token === TOKEN ? message : null;
  }

  // Called by the native side with one serialised message: {event, token, ids, payload}. A
  // handler may answer with a promise (of having drawn what it was given, say): the delivery then
  // counts as run once every such promise has settled.
  function deliver(text) {
    const message = read(text);
    if (!message) return undefined;
    const ids = message.ids || [];
    const pending = [];
    for (let i = 0; i < ids.length; i++) {
      const id = ids[i];
      const entry = apply(mapGet, handlers, [id]);
      if (!entry || entry.event !== message.event) continue;
      try {
        const answer = entry.handler({ event: message.event, id, payload: message.payload });
        if (answer && typeof answer.then === 'function') pending.push(answer);
      } catch (error) {
        later(() => { throw error; });
      }
    }
    if (pending.length === 0) return undefined;
    return apply(promiseThen, settleAll(pending), [() => undefined]);
  }

  const channels = new MapType();
  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      apply(mapSet, channels, [this.id, this]);
    }
    toJSON() {
      return { __channel: this.id };
    }
  }
  function deliverChannel(text) {
    const message = read(text);
    if (!message) return;
    const channel = apply(mapGet, channels, [message.id]);
    if (channel) channel.onmessage(message.payload);
  }

  function readOnly(target, name, value) {
    defineProperty(target, name, { value, enumerable: true, writable: false, configurable: false });
  }

  const api = {};
  readOnly(api, 'core', freeze({ invoke, Channel }));
  readOnly(api, 'event', freeze({ listen, once, unlisten, emit, emitTo }));
  readOnly(api, 'window', freeze({
    label: CONFIG.label,
    hide: () => invoke('plugin:window|hide', { label: CONFIG.label }),
    setClosable: (value) => invoke('plugin:window|set_closable', { label: CONFIG.label, value: !!value }),
    currentMonitor: () => invoke('plugin:window|current_monitor', { label: CONFIG.label }),
  }));
  readOnly(api, 'app', freeze({
    getVersion: () => invoke('plugin:app|version'),
    getName: () => invoke('plugin:app|name'),
  }));
  readOnly(window, '__DIDI__', api);
  readOnly(window, '__DIDI_INTERNAL__', freeze({ deliver, deliverChannel, config: freeze(CONFIG) }));
})();
