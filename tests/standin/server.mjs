#!/usr/bin/env node
// The stand-in service for the e2e tests: the web origin, the account host, the update host and two
// foreign sites, each on its own loopback address, plus a control listener on yet another address that
// the app's hosts never point at. Every request to the five hosts is recorded for the tests to read.
//
//   node server.mjs [--port N] [--web-port N] [--account-port N] [--update-port N] [--foreign-port N]
//                   [--site-port N] [--control-port N] [--web-addr A] [--account-addr A] [--update-addr A]
//                   [--foreign-addr A] [--site-addr A] [--control-addr A] [--state-dir DIR]
//
// Port 0 picks a free port. Once everything listens it prints one line:
//   STANDIN_READY {"web":"http://127.0.0.2:18080",...,"control":"http://127.0.0.9:18099","stateDir":"..."}
import { EventEmitter } from 'node:events';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, createReadStream, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';

import { parseEnvelope } from './envelope.mjs';
import { driverPage, frameHostPage, loginPage, plainPage } from './pages.mjs';
import { applyPatch, patchProblems, reachabilityMode } from './settings.mjs';
import { defaultSettings, historyAnswer, isPackageName, releaseAnswer, updateTypeAnswer } from './update.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const DRIVER_SCRIPT = readFileSync(join(HERE, 'driver.js'));

export const HOSTS = ['web', 'account', 'update', 'foreign', 'site'];
const PAGE_HOSTS = new Set(['web', 'account', 'foreign', 'site']);

export const DEFAULT_ADDRESSES = {
  web: '127.0.0.2',
  account: '127.0.0.3',
  update: '127.0.0.4',
  foreign: '127.0.0.5',
  site: '127.0.0.6',
  control: '127.0.0.9',
};
export const DEFAULT_PORTS = { web: 18080, account: 18080, update: 18080, foreign: 18080, site: 18080, control: 18099 };

const MAX_BODY_BYTES = 32 * 1024 * 1024;
const MAX_RECORDED_BODY_BYTES = 1024 * 1024;
const JOURNAL_LIMIT = 20000;
const ENVELOPE_LIMIT = 2000;
const MAX_WAIT_MS = 120000;
const MAX_QUEUE_WAIT_MS = 25000;
const HANG_LIMIT_MS = 120000;

function isLoopback(address) {
  return address === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(address);
}

function boundedInt(text, fallback, max) {
  const n = Number.parseInt(text ?? '', 10);
  return Number.isFinite(n) && n >= 0 ? Math.min(n, max) : fallback;
}

/** A bounded list of entries that share one sequence counter with the other lists. */
class Journal {
  constructor(limit) {
    this.limit = limit;
    this.entries = [];
  }

  push(entry) {
    this.entries.push(entry);
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
  }

  clear() {
    this.entries = [];
  }
}

// ---- filters used by the control API (query parameter -> test on an entry) ----

const since = (q) => (e) => !q.has('since') || e.seq > Number(q.get('since'));
const equal = (param, field) => (q) => (e) => !q.has(param) || String(e[field]) === q.get(param);

const FILTERS = {
  requests: [
    since,
    equal('host', 'host'),
    equal('method', 'method'),
    equal('path', 'path'),
    (q) => (e) => !q.has('pathPrefix') || e.path.startsWith(q.get('pathPrefix')),
  ],
  reports: [
    since,
    equal('host', 'host'),
    equal('channel', 'channel'),
    equal('kind', 'kind'),
    equal('name', 'name'),
    equal('op', 'op'),
    equal('cmd', 'cmd'),
    equal('id', 'id'),
    equal('source', 'source'),
  ],
  envelopes: [since],
};

function selectEntries(journal, kind, query) {
  const tests = FILTERS[kind].map((make) => make(query));
  return journal.entries.filter((e) => tests.every((test) => test(e)));
}

// ---- small HTTP helpers ----

function send(res, status, body = '', headers = {}) {
  if (res.writableEnded || res.destroyed) return;
  const data = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  const type = typeof body === 'string' || Buffer.isBuffer(body) ? 'text/plain; charset=utf-8' : 'application/json';
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', ...headers });
  res.end(status === 204 || status === 304 ? undefined : data);
}

function sendHtml(res, html) {
  send(res, 200, html, { 'Content-Type': 'text/html; charset=utf-8' });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(Object.assign(new Error('body too large'), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/** Pipes bytes `range` of `file` into `res`; `then` instead of ending the answer when given. */
function streamPart(file, res, range, then) {
  const stream = createReadStream(file, range);
  stream.on('error', () => res.destroy());
  if (then) stream.on('end', then);
  stream.pipe(res, { end: !then });
}

// One byte a second for as long as the client listens: a host that never quite stops.
function trickle(file, res) {
  const bytes = readFileSync(file);
  let sent = 0;
  const timer = setInterval(() => {
    if (res.destroyed || sent >= bytes.length) {
      clearInterval(timer);
      if (!res.destroyed) res.end();
      return;
    }
    res.write(bytes.subarray(sent, sent + 1));
    sent += 1;
  }, 1000);
  res.once('close', () => clearInterval(timer));
  return undefined;
}

function parseJson(buf) {
  try {
    return { ok: true, value: JSON.parse(buf.toString('utf8') || 'null') };
  } catch (error) {
    return { ok: false, error: error.message };
  }
}

function headerPairs(rawHeaders) {
  const pairs = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) pairs.push([rawHeaders[i], rawHeaders[i + 1]]);
  return pairs;
}

function httpUrlOrNull(text) {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

// ---- the service ----

/** The address to return to when it is the mini page of this origin, else null. */
function miniPageOf(text, origin) {
  try {
    const target = new URL(text ?? '');
    return target.origin === new URL(origin).origin && target.pathname === '/mini' ? target.href : null;
  } catch {
    return null;
  }
}

export class Standin {
  constructor({ addresses = {}, ports = {}, stateDir = null } = {}) {
    this.addresses = { ...DEFAULT_ADDRESSES, ...addresses };
    this.ports = { ...DEFAULT_PORTS, ...ports };
    for (const [name, address] of Object.entries(this.addresses)) {
      if (!isLoopback(address)) throw new Error(`${name} address ${address} is not a loopback address`);
    }
    this.ownStateDir = !stateDir;
    this.stateDir = stateDir ?? mkdtempSync(join(tmpdir(), 'standin-'));
    this.packagesDir = join(this.stateDir, 'packages');
    mkdirSync(this.packagesDir, { recursive: true });
    this.seq = 0;
    this.changes = new EventEmitter();
    this.changes.setMaxListeners(0);
    this.journals = {
      requests: new Journal(JOURNAL_LIMIT),
      reports: new Journal(JOURNAL_LIMIT),
      envelopes: new Journal(ENVELOPE_LIMIT),
    };
    this.settings = defaultSettings();
    this.queues = new Map(); // "host target" -> steps
    this.customPages = new Map(); // "host path" -> answer
    this.servers = {};
    this.listening = {};
    this.hung = new Set();
    this.heldPackages = new Set(); // the rest of each held package download, to send on release
    this.origins = {};
  }

  nextSeq() {
    this.seq += 1;
    return this.seq;
  }

  note(kind, entry) {
    const full = { seq: this.nextSeq(), time: new Date().toISOString(), ...entry };
    this.journals[kind].push(full);
    this.changes.emit('change');
    return full;
  }

  // ---- lifecycle ----

  async start() {
    for (const host of HOSTS) {
      const server = http.createServer((req, res) => this.serveHost(host, req, res));
      server.on('connection', (socket) => {
        if (reachabilityMode(this.settings.unreachable[host]) === 'reset') socket.destroy();
      });
      server.keepAliveTimeout = 2000;
      this.servers[host] = server;
      await this.listen(host);
    }
    this.control = http.createServer((req, res) => this.serveControl(req, res));
    await new Promise((resolve, reject) => {
      this.control.once('error', reject);
      this.control.listen(this.ports.control, this.addresses.control, resolve);
    });
    this.ports.control = this.control.address().port;
    this.origins.control = `http://${this.addresses.control}:${this.ports.control}`;
    return this.info();
  }

  listen(host) {
    const server = this.servers[host];
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(this.ports[host], this.addresses[host], () => {
        server.off('error', reject);
        this.ports[host] = server.address().port;
        this.origins[host] = `http://${this.addresses[host]}:${this.ports[host]}`;
        this.listening[host] = true;
        resolve();
      });
    });
  }

  unlisten(host) {
    const server = this.servers[host];
    this.listening[host] = false;
    return new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections();
    });
  }

  async applyReachability() {
    for (const host of HOSTS) {
      const refuse = reachabilityMode(this.settings.unreachable[host]) === 'refuse';
      if (refuse && this.listening[host]) await this.unlisten(host);
      if (!refuse && !this.listening[host]) await this.listen(host);
    }
    if (HOSTS.every((host) => reachabilityMode(this.settings.unreachable[host]) !== 'hang')) this.releaseHung();
  }

  releaseHung() {
    for (const socket of this.hung) socket.destroy();
    this.hung.clear();
  }

  info() {
    return { ...this.origins, stateDir: this.stateDir, packagesDir: this.packagesDir, pid: process.pid };
  }

  async stop() {
    this.releaseHung();
    this.changes.emit('stop');
    const closing = HOSTS.filter((h) => this.listening[h]).map((h) => this.unlisten(h));
    if (this.control) {
      closing.push(new Promise((resolve) => this.control.close(() => resolve())));
      this.control.closeAllConnections();
    }
    await Promise.all(closing);
    if (this.ownStateDir) rmSync(this.stateDir, { recursive: true, force: true });
  }

  async reset({ settings = true } = {}) {
    for (const journal of Object.values(this.journals)) journal.clear();
    this.queues.clear();
    if (settings) {
      this.settings = defaultSettings();
      this.customPages.clear();
      await this.applyReachability();
      this.releaseHeldPackages();
    }
    this.changes.emit('change');
  }

  // ---- the four hosts ----

  async serveHost(host, req, res) {
    let body;
    try {
      body = await readBody(req);
    } catch (error) {
      send(res, error.status ?? 400, error.message);
      return;
    }
    const url = new URL(req.url, this.origins[host]);
    const record = this.recordRequest(host, req, url, body);
    if (reachabilityMode(this.settings.unreachable[host]) === 'hang') {
      this.hang(req.socket);
      return;
    }
    try {
      await this.route(host, req, res, url, body, record);
    } catch (error) {
      send(res, 500, `stand-in failure: ${error.message}`);
    }
  }

  hang(socket) {
    this.hung.add(socket);
    const timer = setTimeout(() => socket.destroy(), HANG_LIMIT_MS);
    socket.once('close', () => {
      clearTimeout(timer);
      this.hung.delete(socket);
    });
  }

  recordRequest(host, req, url, body) {
    const headers = { ...req.headers };
    return this.note('requests', {
      host,
      base: this.origins[host],
      method: req.method,
      url: req.url,
      path: url.pathname,
      search: url.search,
      query: Object.fromEntries(url.searchParams),
      headers,
      rawHeaders: headerPairs(req.rawHeaders),
      userAgent: headers['user-agent'] ?? null,
      originHeader: headers.origin ?? null,
      bodyLength: body.length,
      body: body.subarray(0, MAX_RECORDED_BODY_BYTES).toString('utf8'),
      bodyTruncated: body.length > MAX_RECORDED_BODY_BYTES,
      remoteAddress: req.socket.remoteAddress,
    });
  }

  async route(host, req, res, url, body, record) {
    const custom = this.customPages.get(`${host} ${url.pathname}`);
    if (custom && !url.pathname.startsWith('/__')) {
      send(res, custom.status, custom.body, { 'Content-Type': custom.contentType, ...custom.headers });
      return;
    }
    if (PAGE_HOSTS.has(host)) await this.routePageHost(host, req, res, url, body, record);
    else await this.routeUpdateHost(req, res, url, body, record);
  }

  async routePageHost(host, req, res, url, body, record) {
    const path = url.pathname;
    if (path === '/__report' && req.method === 'POST') return this.takeReport(host, res, body, record);
    if (path === '/__do' && req.method === 'GET') return this.handOutSteps(host, req, res, url);
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 200, { ok: true, method: req.method, path });
    if (path === '/driver.js') {
      return send(res, 200, DRIVER_SCRIPT, { 'Content-Type': 'text/javascript; charset=utf-8' });
    }
    if (path === '/favicon.ico') return send(res, 204);
    if (path === '/login') {
      // The mini window opens the login page on its way to the mini page; a logged-in user goes
      // straight on, as the service sends them.
      const onward = miniPageOf(url.searchParams.get('url'), this.origins[host]);
      if (onward) return send(res, 302, '', { Location: onward });
      return sendHtml(res, loginPage(url));
    }
    if (path === '/bridge-driver.html') return sendHtml(res, driverPage(url));
    if (path === '/frame-host.html') {
      const src = httpUrlOrNull(url.searchParams.get('src') ?? '');
      if (!src) return send(res, 400, 'src must be an http(s) URL');
      return sendHtml(res, frameHostPage(url, src, url.searchParams.get('sandbox')));
    }
    return sendHtml(res, plainPage(url));
  }

  takeReport(host, res, body, record) {
    const parsed = parseJson(body);
    const data = parsed.ok && parsed.value && typeof parsed.value === 'object' ? parsed.value : { unparsed: true };
    this.note('reports', {
      ...data,
      host,
      base: this.origins[host],
      originHeader: record.originHeader,
      requestSeq: record.seq,
    });
    send(res, 204, '', { 'Access-Control-Allow-Origin': '*' });
  }

  handOutSteps(host, req, res, url) {
    const key = `${host} ${url.searchParams.get('target') ?? ''}`;
    const cors = { 'Access-Control-Allow-Origin': '*' };
    const take = () => {
      const steps = this.queues.get(key);
      if (!steps || steps.length === 0) return false;
      this.queues.delete(key);
      send(res, 200, steps, cors);
      return true;
    };
    if (take()) return;
    const waitMs = boundedInt(url.searchParams.get('wait'), 0, MAX_QUEUE_WAIT_MS);
    const finish = () => {
      clearTimeout(timer);
      this.changes.off('queue', onQueue);
      this.changes.off('stop', onStop);
    };
    const onQueue = () => {
      if (!res.writableEnded && !res.destroyed && take()) finish();
    };
    const onStop = () => {
      finish();
      send(res, 200, [], cors);
    };
    const timer = setTimeout(() => {
      finish();
      send(res, 200, [], cors);
    }, waitMs);
    this.changes.on('queue', onQueue);
    this.changes.on('stop', onStop);
    res.on('close', finish);
  }

  async routeUpdateHost(req, res, url, body, record) {
    const path = url.pathname;
    const release = /^\/update\/([^/]+)\/([^/]+)\/([^/]+)$/.exec(path);
    if (path === '/sentry') return this.takeEnvelope(req, res, body, record);
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(res, 405, 'method not allowed');
    if (path === '/update/type') {
      const answer = updateTypeAnswer(this.settings);
      return send(res, answer.status, answer.body, { 'Content-Type': 'application/json' });
    }
    if (release) {
      const [target, arch] = [decodeURIComponent(release[1]), decodeURIComponent(release[2])];
      const answer = releaseAnswer(this.settings, {
        target,
        arch,
        updateBase: this.origins.update,
        packagesDir: this.packagesDir,
      });
      return answer.json === undefined ? send(res, answer.status) : send(res, answer.status, answer.json);
    }
    if (path === '/releases/history/v2') {
      const answer = historyAnswer(this.settings);
      return send(res, answer.status, answer.body, { 'Content-Type': 'application/json' });
    }
    const pkg = /^\/packages\/([^/]+)$/.exec(path);
    if (pkg) return this.servePackage(res, decodeURIComponent(pkg[1]));
    return send(res, 404, 'not found');
  }

  takeEnvelope(req, res, body, record) {
    if (req.method !== 'POST') return send(res, 405, 'method not allowed');
    const parsed = parseEnvelope(body);
    this.note('envelopes', {
      requestSeq: record.seq,
      contentType: record.headers['content-type'] ?? null,
      headers: record.headers,
      rawHeaders: record.rawHeaders,
      raw: body.toString('utf8'),
      ...parsed,
    });
    const status = this.settings.tunnel.status;
    return send(res, status, status === 200 ? {} : { error: `tunnel answered ${status}` }, status === 429 ? { 'Retry-After': '60' } : {});
  }

  servePackage(res, name) {
    if (!isPackageName(name)) return send(res, 404, 'not found');
    const file = join(this.packagesDir, name);
    let size;
    try {
      const st = statSync(file);
      if (!st.isFile()) return send(res, 404, 'not found');
      size = st.size;
    } catch {
      return send(res, 404, 'not found');
    }
    const { mode } = this.settings.packages;
    if (mode === 'error') return send(res, 500, 'package unavailable');
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size, 'Cache-Control': 'no-store' });
    if (res.req.method === 'HEAD') return res.end();
    if (mode === 'ok') {
      streamPart(file, res, {});
      return undefined;
    }
    if (mode === 'trickle') return trickle(file, res);
    // truncate and hold: the first half, then the connection drops or waits for a release.
    const half = Math.floor(size / 2);
    const rest = () => streamPart(file, res, { start: half });
    const hold = () => {
      if (res.destroyed) return;
      this.heldPackages.add(rest);
      res.once('close', () => this.heldPackages.delete(rest));
    };
    if (half === 0) hold();
    else streamPart(file, res, { end: half - 1 }, mode === 'truncate' ? () => res.destroy() : hold);
    return undefined;
  }

  // Held package downloads go on once the packages mode is no longer "hold".
  releaseHeldPackages() {
    if (this.settings.packages.mode === 'hold') return;
    const held = [...this.heldPackages];
    this.heldPackages.clear();
    for (const rest of held) rest();
  }

  // ---- the control listener ----

  async serveControl(req, res) {
    let body;
    try {
      body = await readBody(req);
    } catch (error) {
      send(res, error.status ?? 400, error.message);
      return;
    }
    const url = new URL(req.url, this.origins.control);
    try {
      await this.routeControl(req, res, url, body);
    } catch (error) {
      send(res, 500, { error: error.message });
    }
  }

  async routeControl(req, res, url, body) {
    const path = url.pathname;
    const get = req.method === 'GET';
    const post = req.method === 'POST' || req.method === 'PUT';
    const kind = /^\/__control\/(requests|reports|envelopes)$/.exec(path);
    if (get && kind) return send(res, 200, selectEntries(this.journals[kind[1]], kind[1], url.searchParams));
    if (get && path === '/__control/wait') return this.waitForEntries(res, url.searchParams);
    if (get && (path === '/__control/health' || path === '/__control/origins')) return send(res, 200, this.info());
    if (get && path === '/__control/settings') return send(res, 200, this.settings);
    if (get && path === '/__control/mark') return send(res, 200, { seq: this.seq });
    if (post && path === '/__control/set') return this.setSettings(res, body);
    if (post && path === '/__control/reset') {
      const parsed = parseJson(body);
      await this.reset({ settings: !(parsed.ok && parsed.value && parsed.value.settings === false) });
      return send(res, 200, { ok: true });
    }
    if (post && path === '/__control/queue') return this.queueSteps(res, body);
    if (post && path === '/__control/page') return this.setCustomPage(res, body);
    const pkg = /^\/__control\/packages\/([^/]+)$/.exec(path);
    if (post && pkg) return this.storePackage(res, decodeURIComponent(pkg[1]), body);
    if (post && path === '/__control/shutdown') {
      send(res, 200, { ok: true });
      setImmediate(() => this.changes.emit('shutdown'));
      return undefined;
    }
    return send(res, 404, { error: `no control route ${req.method} ${path}` });
  }

  waitForEntries(res, query) {
    // "of" names the journal; "kind" stays free for the reports' own kind filter.
    const kind = query.get('of') ?? 'requests';
    if (!FILTERS[kind]) return send(res, 400, { error: `unknown journal ${kind}` });
    const count = Math.max(1, boundedInt(query.get('count'), 1, JOURNAL_LIMIT));
    const timeoutMs = boundedInt(query.get('timeout'), 10000, MAX_WAIT_MS);
    const matches = () => selectEntries(this.journals[kind], kind, query);
    let done = false;
    const finish = (status) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      this.changes.off('change', onChange);
      this.changes.off('stop', onStop);
      send(res, status, matches());
    };
    const onChange = () => {
      if (matches().length >= count) finish(200);
    };
    const onStop = () => finish(503);
    const timer = setTimeout(() => finish(408), timeoutMs);
    this.changes.on('change', onChange);
    this.changes.on('stop', onStop);
    res.on('close', () => finish(499));
    onChange();
    return undefined;
  }

  async setSettings(res, body) {
    const parsed = parseJson(body);
    if (!parsed.ok) return send(res, 400, { error: parsed.error });
    const problems = patchProblems(parsed.value);
    if (problems.length > 0) return send(res, 400, { error: problems.join('; '), problems });
    applyPatch(this.settings, parsed.value);
    await this.applyReachability();
    this.releaseHeldPackages();
    return send(res, 200, this.settings);
  }

  queueSteps(res, body) {
    const parsed = parseJson(body);
    const value = parsed.ok ? parsed.value : null;
    if (!value || typeof value.target !== 'string' || !Array.isArray(value.steps)) {
      return send(res, 400, { error: 'expected {"target": text, "steps": [...], "host"?: "web"}' });
    }
    const host = value.host ?? 'web';
    if (!PAGE_HOSTS.has(host)) return send(res, 400, { error: `host ${host} serves no pages` });
    const key = `${host} ${value.target}`;
    this.queues.set(key, [...(this.queues.get(key) ?? []), ...value.steps]);
    this.changes.emit('queue');
    return send(res, 200, { ok: true, queued: this.queues.get(key)?.length ?? 0 });
  }

  setCustomPage(res, body) {
    const parsed = parseJson(body);
    const v = parsed.ok ? parsed.value : null;
    const valid =
      v &&
      HOSTS.includes(v.host) &&
      typeof v.path === 'string' &&
      v.path.startsWith('/') &&
      !v.path.startsWith('/__') &&
      (v.status === undefined || (Number.isInteger(v.status) && v.status >= 100 && v.status <= 599));
    if (!valid) return send(res, 400, { error: 'expected {"host", "path" (not /__...), "body", "status"?, "contentType"?, "headers"?}' });
    const key = `${v.host} ${v.path}`;
    if (v.body === null) this.customPages.delete(key);
    else {
      this.customPages.set(key, {
        status: v.status ?? 200,
        body: String(v.body ?? ''),
        contentType: v.contentType ?? 'text/html; charset=utf-8',
        headers: v.headers && typeof v.headers === 'object' ? v.headers : {},
      });
    }
    return send(res, 200, { ok: true });
  }

  storePackage(res, name, body) {
    if (!isPackageName(name)) return send(res, 400, { error: 'a package name is one plain file name' });
    writeFileSync(join(this.packagesDir, name), body);
    return send(res, 200, { ok: true, name, size: body.length, url: `${this.origins.update}/packages/${encodeURIComponent(name)}` });
  }
}

// ---- command line ----

function optionsFromArgv(argv) {
  const names = ['web', 'account', 'update', 'foreign', 'site', 'control'];
  const optionTable = { port: { type: 'string' }, 'state-dir': { type: 'string' } };
  for (const n of names) {
    optionTable[`${n}-port`] = { type: 'string' };
    optionTable[`${n}-addr`] = { type: 'string' };
  }
  const { values } = parseArgs({ args: argv, options: optionTable, strict: true });
  const ports = {};
  const addresses = {};
  const port = (text) => {
    const n = Number(text);
    if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`bad port ${text}`);
    return n;
  };
  for (const n of names) {
    if (values.port !== undefined && n !== 'control') ports[n] = port(values.port);
    if (values[`${n}-port`] !== undefined) ports[n] = port(values[`${n}-port`]);
    if (values[`${n}-addr`] !== undefined) addresses[n] = values[`${n}-addr`];
  }
  return { ports, addresses, stateDir: values['state-dir'] ?? null };
}

async function main() {
  const standin = new Standin(optionsFromArgv(process.argv.slice(2)));
  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    await standin.stop();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  standin.changes.on('shutdown', stop);
  try {
    const info = await standin.start();
    process.stdout.write(`STANDIN_READY ${JSON.stringify(info)}\n`);
  } catch (error) {
    await standin.stop().catch(() => {});
    throw error;
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    process.stderr.write(`standin: ${error.stack ?? error}\n`);
    process.exit(1);
  });
}
