// The page API object, injected at document start into every frame of every window.
(function () {
  'use strict';
  if (window.__DIDI__) return;
  const CONFIG = __DIDI_CONFIG_JSON__;
  const IPC_URL = 'ipc://localhost/';

  async function invoke(cmd, args) {
    const response = await fetch(IPC_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }),
    });
    const reply = await response.json();
    if (reply && reply.ok) return reply.value;
    throw reply ? reply.error : 'no answer';
  }

  const handlers = new Map();
  let nextId = 1;

  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event: String(event), handler });
    try {
      await invoke('plugin:event|listen', { event: String(event), handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => unlisten(event, id);
  }

  async function once(event, handler) {
    let stop = null;
    stop = await listen(event, (message) => {
      if (stop) stop();
      handler(message);
    });
    return stop;
  }

  function unlisten(event, id) {
    if (!handlers.delete(id)) return Promise.resolve();
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id }).catch(() => {});
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: String(target),
      event: String(event),
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the native side with one serialised message: {event, ids, payload}.
  function deliver(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (_) {
      return;
    }
    for (const id of message.ids || []) {
      const entry = handlers.get(id);
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id, payload: message.payload });
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    toJSON() {
      return { __channel: this.id };
    }
  }
  const channels = new Map();
  function deliverChannel(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (_) {
      return;
    }
    const channel = channels.get(message.id);
    if (channel) channel.onmessage(message.payload);
  }

  function readOnly(target, name, value) {
    Object.defineProperty(target, name, { value, enumerable: true, writable: false, configurable: false });
  }

  const api = {};
  readOnly(api, 'core', Object.freeze({ invoke, Channel }));
  readOnly(api, 'event', Object.freeze({ listen, once, unlisten, emit, emitTo }));
  readOnly(api, 'window', Object.freeze({
    label: CONFIG.label,
    hide: () => invoke('plugin:window|hide', { label: CONFIG.label }),
    setClosable: (value) => invoke('plugin:window|set_closable', { label: CONFIG.label, value: !!value }),
    currentMonitor: () => invoke('plugin:window|current_monitor', { label: CONFIG.label }),
  }));
  readOnly(api, 'app', Object.freeze({
    getVersion: () => invoke('plugin:app|version'),
    getName: () => invoke('plugin:app|name'),
  }));
  readOnly(window, '__DIDI__', api);
  readOnly(window, '__DIDI_INTERNAL__', Object.freeze({ deliver, deliverChannel, config: Object.freeze(CONFIG) }));
})();
