// A stand-in for the page API object that the native shell injects, for page tests. It records
// every command (with its arguments as JSON, as the real bridge would receive them) and answers
// from the test's table, else with the defaults below. The real "os" and "http" service scripts
// are loaded on top of it. Its settings come in window.__FAKE_NATIVE__ (set before this runs).
(function () {
  'use strict';
  const settings = window.__FAKE_NATIVE__ || {};
  const answers = settings.answers || {};
  const calls = [];
  const handlers = new Map();
  // Answer bodies by request URL (settings.bodies: URL -> text), for pages that fetch.
  const bodies = settings.bodies || {};
  const requestUrls = new Map();
  // The settings store's members (settings.store: key -> value); saves are counted.
  const store = Object.assign({}, settings.store || {});
  let saves = 0;
  const base64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
  let nextId = 1;
  // Answers of commands under a "hold" rule: computed when the command arrives, delivered when the
  // test releases them, as a native answer overtaken by the page's later calls.
  const held = [];

  function setTheme(theme) {
    const value = theme === 'system' ? settings.systemTheme || 'light' : theme;
    document.documentElement.setAttribute('color-theme', String(value));
  }

  function byDefault(cmd, args) {
    switch (cmd) {
      case 'plugin:os|locale':
        return 'locale' in settings ? settings.locale : 'ko-KR';
      case 'plugin:theme|get_theme':
        return settings.theme || 'auto';
      case 'update_theme':
        setTheme(args.theme);
        return null;
      case 'plugin:event|listen':
        return args.handler;
      case 'get_update_server':
        return settings.updateServer || 'https://update.test';
      case 'plugin:http|fetch': {
        const rid = nextId++;
        requestUrls.set(rid, args.clientConfig && args.clientConfig.url);
        return rid;
      }
      case 'plugin:http|fetch_send': {
        const rid = nextId++;
        requestUrls.set(rid, requestUrls.get(args.rid));
        return { status: 200, statusText: 'OK', url: '', headers: [], rid };
      }
      case 'plugin:store|load':
        return args.path;
      case 'plugin:store|get':
        return { exists: args.key in store, value: args.key in store ? store[args.key] : null };
      case 'plugin:store|set':
        store[args.key] = args.value;
        return null;
      case 'plugin:store|save':
        saves += 1;
        return null;
      case 'plugin:http|fetch_read_body': {
        const body = bodies[requestUrls.get(args.rid)];
        return typeof body === 'string' ? base64(body) : '';
      }
      default:
        return null;
    }
  }

  function invoke(cmd, args) {
    const copy = JSON.parse(JSON.stringify(args === undefined ? {} : args));
    calls.push({ cmd: String(cmd), args: copy });
    const rule = answers[cmd];
    if (rule && rule.never) return new Promise(() => {});
    if (rule && rule.hold) {
      const value = byDefault(String(cmd), copy);
      return new Promise((resolve) => held.push({ cmd: String(cmd), deliver: () => resolve(value) }));
    }
    if (rule && 'error' in rule) return Promise.reject(rule.error);
    if (rule && 'value' in rule) return Promise.resolve(rule.value);
    return Promise.resolve().then(() => byDefault(String(cmd), copy));
  }

  async function listen(event, handler) {
    const id = nextId++;
    handlers.set(id, { event: String(event), handler });
    await invoke('plugin:event|listen', { event: String(event), handler: id });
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
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
    }
    toJSON() {
      return { __channel: this.id };
    }
  }

  const label = settings.label || 'welcome';
  const api = {
    core: Object.freeze({ invoke, Channel }),
    event: Object.freeze({
      listen,
      once,
      unlisten,
      emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null }),
      emitTo: (target, event, payload) => invoke('plugin:event|emit_to', { target, event, payload: payload ?? null }),
    }),
    window: Object.freeze({ label }),
  };
  Object.defineProperty(window, '__DIDI__', { value: api, enumerable: true });
  Object.defineProperty(window, '__DIDI_INTERNAL__', {
    value: Object.freeze({
      config: Object.freeze({
        osFamily: 'osFamily' in settings ? settings.osFamily : 'linux',
        updateServer: settings.updateServer || 'https://update.test',
        label,
      }),
    }),
  });

  // The web view's online flag, when the test drives it.
  let online = settings.online !== false;
  if ('online' in settings) {
    Object.defineProperty(Navigator.prototype, 'onLine', { get: () => online, configurable: true });
  }

  window.__fake = {
    calls,
    store,
    saves: () => saves,
    count: (cmd) => calls.filter((c) => c.cmd === cmd).length,
    setBody(url, text) {
      bodies[url] = text;
    },
    // Changes how `cmd` is answered from now on (a rule as in settings.answers; none: the default).
    setAnswer(cmd, rule) {
      if (rule) answers[cmd] = rule;
      else delete answers[cmd];
    },
    // Delivers the held answers of `cmd` and answers it at once from now on.
    release(cmd) {
      delete answers[cmd];
      for (const call of held.filter((h) => h.cmd === cmd)) {
        held.splice(held.indexOf(call), 1);
        call.deliver();
      }
    },
    // The web view's report of its window being shown or hidden; `reports` of them at once, as
    // the engine may send a showing's report twice.
    setVisible(value, { reports = 1 } = {}) {
      this.setVisibilityState(value);
      for (let i = 0; i < reports; i += 1) document.dispatchEvent(new Event('visibilitychange'));
    },
    setVisibilityState(value) {
      const state = value ? 'visible' : 'hidden';
      Object.defineProperty(document, 'visibilityState', { get: () => state, configurable: true });
      Object.defineProperty(document, 'hidden', { get: () => !value, configurable: true });
    },
    // A window hidden and shown again before the page's reports of it ran: the focus leaves while
    // the page reads "hidden", then both reports come, reading "visible".
    hideAndShowQuickly() {
      this.setVisibilityState(false);
      window.dispatchEvent(new Event('blur'));
      this.setVisibilityState(true);
      window.dispatchEvent(new Event('focus'));
      document.dispatchEvent(new Event('visibilitychange'));
      document.dispatchEvent(new Event('visibilitychange'));
    },
    setOnline(value) {
      online = !!value;
      window.dispatchEvent(new Event(online ? 'online' : 'offline'));
    },
    // As the native side's delivery: settled once every promise the handlers answered with has.
    deliver(event, payload) {
      const answers = [];
      for (const [id, entry] of handlers) if (entry.event === event) answers.push(entry.handler({ event, id, payload }));
      return Promise.allSettled(answers.filter((a) => a && typeof a.then === 'function')).then(() => undefined);
    },
  };
})();
