// The tests' side of the stand-in's control API.

const FILTER_KEYS = ['since', 'host', 'method', 'path', 'pathPrefix', 'channel', 'kind', 'name', 'op', 'cmd', 'id', 'source'];

function filterQuery(filter = {}) {
  const query = new URLSearchParams();
  for (const key of FILTER_KEYS) {
    if (filter[key] !== undefined && filter[key] !== null) query.set(key, String(filter[key]));
  }
  const unknown = Object.keys(filter).filter((k) => !FILTER_KEYS.includes(k));
  if (unknown.length > 0) throw new Error(`unknown filter keys: ${unknown.join(', ')}`);
  return query;
}

export class StandinError extends Error {
  constructor(message, details) {
    super(message);
    this.name = 'StandinError';
    this.details = details;
  }
}

export class StandinClient {
  /** @param {{web: string, account: string, update: string, foreign: string, site: string, control: string, stateDir: string, packagesDir: string}} info */
  constructor(info) {
    this.info = info;
    this.origins = { web: info.web, account: info.account, update: info.update, foreign: info.foreign, site: info.site };
    this.control = info.control;
    this.stateDir = info.stateDir;
    this.packagesDir = info.packagesDir;
  }

  async call(method, path, { body, json, timeoutMs = 15000, okStatuses = [200] } = {}) {
    const headers = {};
    let payload = body;
    if (json !== undefined) {
      headers['Content-Type'] = 'application/json';
      payload = JSON.stringify(json);
    }
    const answer = await fetch(`${this.control}${path}`, {
      method,
      headers,
      body: payload,
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await answer.text();
    let value;
    try {
      value = text ? JSON.parse(text) : null;
    } catch {
      value = text;
    }
    if (!okStatuses.includes(answer.status)) {
      const message = value && value.error ? value.error : text;
      throw new StandinError(`control ${method} ${path} answered ${answer.status}: ${message}`, value);
    }
    return { status: answer.status, value };
  }

  async list(kind, filter) {
    return (await this.call('GET', `/__control/${kind}?${filterQuery(filter)}`)).value;
  }

  async waitFor(kind, filter, { count = 1, timeoutMs = 10000 } = {}) {
    const query = filterQuery(filter);
    query.set('of', kind);
    query.set('count', String(count));
    query.set('timeout', String(timeoutMs));
    const { status, value } = await this.call('GET', `/__control/wait?${query}`, {
      timeoutMs: timeoutMs + 5000,
      okStatuses: [200, 408],
    });
    if (status === 408) {
      throw new StandinError(
        `waited ${timeoutMs} ms for ${count} ${kind} matching ${JSON.stringify(filter ?? {})}, saw ${value.length}`,
        value,
      );
    }
    return value;
  }

  /** Recorded requests, oldest first. Filter: host, method, path, pathPrefix, since (a seq). */
  requests(filter) {
    return this.list('requests', filter);
  }

  /** Resolves with the matching requests once there are `count` of them; throws after timeoutMs. */
  waitForRequests(filter, options) {
    return this.waitFor('requests', filter, options);
  }

  /** What the driver pages reported. Filter: host, channel, kind, name, op, cmd, id, source, since. */
  reports(filter) {
    return this.list('reports', filter);
  }

  waitForReports(filter, options) {
    return this.waitFor('reports', filter, options);
  }

  /** The envelopes posted to /sentry, parsed. Filter: since. */
  envelopes(filter) {
    return this.list('envelopes', filter);
  }

  waitForEnvelopes(filter, options) {
    return this.waitFor('envelopes', filter, options);
  }

  /** The highest seq so far; pass it as `since` to look only at what comes after. */
  async mark() {
    return (await this.call('GET', '/__control/mark')).value.seq;
  }

  async settings() {
    return (await this.call('GET', '/__control/settings')).value;
  }

  /** Applies a settings patch (see the stand-in's README); a misspelt key is an error. */
  async set(patch) {
    return (await this.call('POST', '/__control/set', { json: patch })).value;
  }

  /** Forgets every record and queued step; with settings true (the default) also the settings and custom pages. */
  async reset({ settings = true } = {}) {
    await this.call('POST', '/__control/reset', { json: { settings } });
  }

  /** Queues steps for the page(s) on `host` whose channel is `target` (by default a page's path). */
  async queue(target, steps, { host = 'web' } = {}) {
    return (await this.call('POST', '/__control/queue', { json: { host, target, steps } })).value;
  }

  /**
   * Queues steps for the page of `target` and resolves with the report of the last one (given an id
   * of its own); a last step that failed is an error.
   */
  async drive(target, steps, { host = 'web', timeoutMs = 30000 } = {}) {
    this.driven = (this.driven ?? 0) + 1;
    const id = `${steps.at(-1).id ?? 'step'}-${this.driven}`;
    await this.queue(target, steps.map((s, i) => (i === steps.length - 1 ? { ...s, id } : s)), { host });
    const [report] = await this.waitForReports({ id }, { count: 1, timeoutMs });
    if (report.ok === false) throw new Error(`step on ${target} failed: ${JSON.stringify(report)}`);
    return report;
  }

  /** Serves `body` at host+path instead of the built-in page; body null removes it again. */
  async setPage({ host = 'web', path, body, status, contentType, headers }) {
    await this.call('POST', '/__control/page', { json: { host, path, body, status, contentType, headers } });
  }

  /** Stores a package file for /packages/<name> on the update host; returns its URL. */
  async putPackage(name, data) {
    return (await this.call('PUT', `/__control/packages/${encodeURIComponent(name)}`, { body: data })).value.url;
  }

  pageUrl(path, { host = 'web', steps, channel, poll, params = {} } = {}) {
    const url = new URL(path, this.origins[host]);
    if (steps !== undefined) url.searchParams.set('steps', JSON.stringify(steps));
    if (channel !== undefined) url.searchParams.set('channel', channel);
    if (poll === false) url.searchParams.set('poll', '0');
    for (const [k, v] of Object.entries(params)) url.searchParams.set(k, String(v));
    return url.href;
  }

  /** The URL of the bridge driver page on `host` running `steps`. */
  driverUrl(steps = [], options = {}) {
    return this.pageUrl('/bridge-driver.html', { ...options, steps });
  }

  /** The URL of a page on `host` that frames `src`; sandbox (text) sets the frame's sandbox attribute. */
  frameHostUrl(src, { sandbox, ...options } = {}) {
    const params = { src, ...(sandbox !== undefined ? { sandbox } : {}) };
    return this.pageUrl('/frame-host.html', { ...options, params: { ...(options.params ?? {}), ...params } });
  }
}
