// Runs inside the stand-in's pages, in the app's windows. It acts as the service's own scripts would:
// it calls commands and listens to events through the page API (window.__DIDI__) and reports everything
// it sees to POST /__report on its own origin, where the test reads it back through the control API.
//
// Query parameters of the page: steps (a JSON list), channel (names the page in reports and in the
// queue; default: its path), poll=0 (take no queued steps), didiWait (ms to wait for the page API).
(() => {
  'use strict';

  const params = new URLSearchParams(location.search);
  const channel = params.get('channel') || location.pathname;
  const pollQueue = params.get('poll') !== '0';
  const didiWaitMs = Math.min(Number(params.get('didiWait')) || 5000, 30000);
  const STEP_TIMEOUT_MS = 15000;
  const MAX_STEP_TIMEOUT_MS = 120000;
  const MAX_SLEEP_MS = 10000;
  const KEEPALIVE_LIMIT = 60000;
  const REPORT_WAIT_MS = 5000;
  const unlisteners = new Map();
  let reportNumber = 0;

  function toJsonValue(value) {
    if (value === undefined) return null;
    try {
      return JSON.parse(JSON.stringify(value));
    } catch {
      return String(value);
    }
  }

  function errorValue(error) {
    if (error instanceof Error) return { name: error.name, message: error.message };
    return toJsonValue(error);
  }

  function report(kind, data) {
    reportNumber += 1;
    const body = JSON.stringify({
      channel,
      kind,
      n: reportNumber,
      href: location.href,
      inFrame: window.top !== window,
      ...data,
    });
    // text/plain keeps this a simple request, so sandboxed ("null" origin) frames can report too.
    const sent = fetch('/__report', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body,
      keepalive: body.length < KEEPALIVE_LIMIT,
    }).catch(() => {});
    // A keepalive fetch made as a navigation begins never settles in the engine when that
    // navigation is then refused, and the page stays: the page goes on without its answer.
    return Promise.race([sent, sleep(REPORT_WAIT_MS)]);
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  async function pageApi() {
    const deadline = Date.now() + didiWaitMs;
    while (!window.__DIDI__ && Date.now() < deadline) await sleep(20);
    if (!window.__DIDI__) throw new Error('window.__DIDI__ is not defined');
    return window.__DIDI__;
  }

  function withTimeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} did not settle within ${ms} ms`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
  }

  function facts() {
    const back = document.querySelector('[data-area="Back"]');
    const api = window.__DIDI__;
    return {
      href: location.href,
      origin: location.origin,
      title: document.title,
      userAgent: navigator.userAgent,
      historyLength: history.length,
      referrer: document.referrer,
      backButton: back ? { visibility: back.style.visibility, computed: getComputedStyle(back).visibility } : null,
      colorTheme: {
        html: document.documentElement.getAttribute('color-theme'),
        body: document.body ? document.body.getAttribute('color-theme') : null,
      },
      scroll: { x: window.scrollX, y: window.scrollY },
      didi: api ? Object.keys(api) : null,
      didiCore: api && api.core ? Object.keys(api.core) : null,
      didiEvent: api && api.event ? Object.keys(api.event) : null,
    };
  }

  async function listen(step) {
    const api = await pageApi();
    const name = step.listen;
    const unlisten = await api.event.listen(name, (event) => {
      report('event', { name, payload: toJsonValue(event && event.payload), event: toJsonValue(event) });
    });
    unlisteners.set(name, unlisten);
    return 'listening';
  }

  async function unlisten(step) {
    const stop = unlisteners.get(step.unlisten);
    if (!stop) throw new Error(`not listening to ${step.unlisten}`);
    unlisteners.delete(step.unlisten);
    await stop();
    return 'unlistened';
  }

  async function invoke(step) {
    const api = await pageApi();
    const call = api.core.invoke(step.invoke, step.args);
    if (step.await === false) {
      call.then(
        (value) => report('late-result', { op: 'invoke', cmd: step.invoke, id: step.id, ok: true, value: toJsonValue(value) }),
        (error) => report('late-result', { op: 'invoke', cmd: step.invoke, id: step.id, ok: false, error: errorValue(error) }),
      );
      return 'sent';
    }
    return call;
  }

  // Each operation: its name in the step and what it does. The result (or failure) is reported.
  const OPERATIONS = {
    invoke,
    listen,
    unlisten,
    async emit(step) {
      return (await pageApi()).event.emit(step.emit, step.payload);
    },
    async emitTo(step) {
      return (await pageApi()).event.emitTo(step.emitTo, step.name, step.payload);
    },
    async eval(step) {
      // Indirect eval: the expression runs in the page's global scope; a promise is awaited.
      return (0, eval)(step.eval);
    },
    async probe() {
      return facts();
    },
    async navigate(step) {
      setTimeout(() => location.assign(step.navigate), 0);
      return 'navigating';
    },
    async pushState(step) {
      history.pushState({}, '', step.pushState);
      return location.href;
    },
    async back() {
      setTimeout(() => history.back(), 0);
      return 'going back';
    },
    async mutate() {
      const div = document.createElement('div');
      div.className = 'mutation';
      div.textContent = `mutation ${Date.now()}`;
      document.body.appendChild(div);
      return 'mutated';
    },
    async sleep(step) {
      await sleep(Math.min(Number(step.sleep) || 0, MAX_SLEEP_MS));
      return 'slept';
    },
    async report(step) {
      return step.report;
    },
  };

  function operationOf(step) {
    if (step === null || typeof step !== 'object') return null;
    return Object.keys(OPERATIONS).find((name) => Object.prototype.hasOwnProperty.call(step, name)) || null;
  }

  // A step may wait longer than the default for what it means to take long (a flood that ends on
  // the page's say), never without end.
  function stepTimeout(step) {
    const asked = Number(step && step.settleMs);
    return asked > 0 ? Math.min(asked, MAX_STEP_TIMEOUT_MS) : STEP_TIMEOUT_MS;
  }

  async function runStep(step, index, source) {
    const op = operationOf(step);
    const base = { step: index, source, op, id: step && step.id, cmd: step && step.invoke };
    if (!op) {
      await report('result', { ...base, ok: false, error: { name: 'StepError', message: 'unknown step' } });
      return;
    }
    try {
      const value = await withTimeout(Promise.resolve(OPERATIONS[op](step)), stepTimeout(step), op);
      await report('result', { ...base, ok: true, value: toJsonValue(value) });
    } catch (error) {
      await report('result', { ...base, ok: false, error: errorValue(error) });
    }
  }

  async function runSteps(steps, source) {
    for (let i = 0; i < steps.length; i += 1) await runStep(steps[i], i, source);
    await report('done', { source, count: steps.length });
  }

  function stepsFromQuery() {
    const text = params.get('steps');
    if (text === null) return [];
    const steps = JSON.parse(text);
    if (!Array.isArray(steps)) throw new Error('steps must be a JSON list');
    return steps;
  }

  async function pollForSteps(signal) {
    while (!signal.aborted) {
      try {
        const answer = await fetch(`/__do?target=${encodeURIComponent(channel)}&wait=20000`, { signal });
        const steps = answer.ok ? await answer.json() : [];
        if (Array.isArray(steps) && steps.length > 0) await runSteps(steps, 'queue');
        else if (!answer.ok) await sleep(1000);
      } catch {
        if (!signal.aborted) await sleep(1000);
      }
    }
  }

  async function start() {
    await report('ready', { facts: facts() });
    let steps = [];
    try {
      steps = stepsFromQuery();
    } catch (error) {
      await report('error', { error: errorValue(error) });
    }
    if (params.has('steps')) await runSteps(steps, 'query');
    if (pollQueue) {
      const stop = new AbortController();
      window.addEventListener('pagehide', () => stop.abort());
      pollForSteps(stop.signal);
    }
  }

  // Never assign window.onload: the shell's own start-up script uses it.
  window.addEventListener('load', () => {
    start();
  });
})();
