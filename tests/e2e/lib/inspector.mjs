// The web engine's own remote inspector, which the app's test builds leave open when
// WEBKIT_INSPECTOR_HTTP_SERVER names an address (release builds drop the variable at start). Its HTTP
// side lists the app's pages; a WebSocket per page carries the engine's inspector protocol, in which
// the page itself is a sub-target reached through Target.sendMessageToTarget. Tests use it to run a
// line of script inside a local page, as nothing else from outside can.
import { createServer } from 'node:net';
import WebSocket from 'ws';

import { waitFor } from './process.mjs';

/** A TCP port on 127.0.0.1 that nothing listens on right now. */
export async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/** An address for an app's inspector: "127.0.0.1:" and a port that is free now. */
export async function inspectorAddress() {
  return `127.0.0.1:${await freePort()}`;
}

/** The environment that opens the inspector of an app on `address` ("127.0.0.1:port"). */
export function inspectorEnv(address) {
  return { WEBKIT_INSPECTOR_HTTP_SERVER: address };
}

const decode = (text) =>
  text.replace(/&(amp|lt|gt|quot|#39);/g, (_, e) => ({ amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" })[e]);

/** Parses the inspector's listing page: [{ name, url, socket }] with socket the WebSocket path. */
export function parseTargetList(html) {
  const targets = [];
  const row =
    /<div class="targetname">(.*?)<\/div><div class="targeturl">(.*?)<\/div>.*?'(\/socket\/\d+\/\d+\/\w+)'/g;
  for (const m of html.matchAll(row)) targets.push({ name: decode(m[1]), url: decode(m[2]), socket: m[3] });
  return targets;
}

/** The pages the inspector on `address` lists now. */
export async function listTargets(address) {
  const answer = await fetch(`http://${address}/`, { signal: AbortSignal.timeout(5000) });
  if (!answer.ok) throw new Error(`the inspector at ${address} answered ${answer.status}`);
  return parseTargetList(await answer.text());
}

export class InspectorError extends Error {}

/**
 * One page under inspection, opened by inspectPage once its target is named; evaluate() runs an
 * expression in it and resolves with its value.
 */
export class InspectedPage {
  constructor(socket, url) {
    this.socket = socket;
    this.url = url;
    this.targetId = null;
    this.nextId = 1;
    this.pending = new Map();
    this.targetReady = new Promise((resolve) => {
      this.onTarget = resolve;
    });
    socket.on('message', (data) => this.receive(JSON.parse(String(data))));
    socket.on('close', () => this.failAll(new InspectorError(`the inspector closed the page ${url}`)));
  }

  receive(message) {
    const params = message.params ?? {};
    if (message.method === 'Target.targetCreated' && params.targetInfo?.type === 'page') {
      this.targetId = params.targetInfo.targetId;
      this.onTarget(this.targetId);
    } else if (message.method === 'Target.didCommitProvisionalTarget') {
      this.targetId = params.newTargetId;
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      this.settle(JSON.parse(params.message));
    } else if (message.id !== undefined && message.error) {
      // The page never saw the command: the wrapper's own error answers for it.
      this.settle({ id: message.id, error: message.error });
    }
  }

  settle(reply) {
    const waiting = this.pending.get(reply.id);
    if (!waiting) return;
    this.pending.delete(reply.id);
    if (reply.error) waiting.reject(new InspectorError(`${waiting.method}: ${reply.error.message}`));
    else waiting.resolve(reply.result);
  }

  failAll(error) {
    for (const waiting of this.pending.values()) waiting.reject(error);
    this.pending.clear();
  }

  /** Sends one command of the inspector protocol to the page and resolves with its result. */
  async send(method, params = {}, { timeoutMs = 15000 } = {}) {
    // A navigation replaces the page's target; the latest one is the page now.
    const { targetId } = this;
    const id = this.nextId++;
    const reply = new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new InspectorError(`${method} got no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      const done = (fn) => (value) => {
        clearTimeout(timer);
        fn(value);
      };
      this.pending.set(id, { method, resolve: done(resolve), reject: done(reject) });
    });
    const message = JSON.stringify({ id, method, params });
    // The wrapper carries the same id, so that its error, if any, finds the same caller.
    this.socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId, message } }));
    return reply;
  }

  /**
   * The value of `expression` in the page, a promise awaited; objects come back as JSON values. Rejects
   * when the expression throws or its promise is rejected.
   */
  async evaluate(expression) {
    let { result, wasThrown } = await this.send('Runtime.evaluate', { expression, objectGroup: 'tests' });
    if (!wasThrown && result.objectId) {
      // The engine's evaluate neither awaits nor serialises on request: both are separate commands.
      ({ result, wasThrown } =
        result.className === 'Promise'
          ? await this.send('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true })
          : await this.send('Runtime.callFunctionOn', {
              objectId: result.objectId,
              functionDeclaration: 'function () { return this; }',
              returnByValue: true,
            }));
    }
    if (wasThrown) throw new InspectorError(`${expression}: ${result.description ?? JSON.stringify(result)}`);
    return result.value;
  }

  close() {
    this.socket.close();
  }
}

/**
 * Waits until the inspector on `address` lists a page at `url`, opens it and has its page target.
 * Resolves with an InspectedPage; close() it when done (cleanup() of the harness ends the app, which
 * closes it too).
 */
export async function inspectPage(address, url, { timeoutMs = 20000 } = {}) {
  // A page opened again right after a socket to it closed can stay without a target on the new
  // socket (the engine still ends the old session): such a socket is given up and opened afresh.
  // The target can also come long after the socket opens (a page still being replaced after its web
  // process ended), so the whole wait is bounded only to fail a page that never comes.
  const deadline = Date.now() + Math.max(timeoutMs, 60000);
  for (;;) {
    const page = await openPage(address, url, timeoutMs);
    if (await named(page, Math.min(10000, Math.max(0, deadline - Date.now())))) return page;
    page.close();
    if (Date.now() >= deadline) throw new InspectorError(`the inspector named no page target for ${url} in time`);
  }
}

async function openPage(address, url, timeoutMs) {
  const target = await waitFor(
    async () => (await listTargets(address).catch(() => [])).find((t) => t.url === url),
    { timeoutMs, intervalMs: 200, what: `the inspector listing ${url}` },
  );
  const socket = new WebSocket(`ws://${address}${target.socket}`);
  // Listening before the socket opens: the inspector names the page target at once, and that
  // message can come with the handshake's own answer, before an await after 'open' resumes.
  const page = new InspectedPage(socket, url);
  await new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
  return page;
}

async function named(page, ms) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  return Promise.race([page.targetReady.then(() => true), late]).finally(() => clearTimeout(timer));
}
