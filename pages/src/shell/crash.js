// Crash reporting of the pages: a Sentry client whose envelopes leave through the native HTTP
// service to the update host's tunnel, never through the web view's own network stack.
import * as Sentry from '@sentry/browser';
import { httpFetch, updateServer } from '../native.js';

// Only enables the client: with a tunnel set, nothing is ever sent to this address. The native
// crash reporting uses the same text.
export const PLACEHOLDER_DSN = 'https://pk@invalid/0';

/**
 * The transport of the pages' client, built around one request function that posts through the
 * native HTTP service. Whatever fails, `send` settles without a rejection: a failed post is
 * counted as a dropped envelope and must never become an event of its own.
 * @param {import('@sentry/core').BaseTransportOptions & {fetchOptions?: object}} options
 * @param {typeof httpFetch} [post]
 */
export function makeFetchTransport(options, post = httpFetch) {
  async function makeRequest(request) {
    const init = {
      body: request.body,
      method: 'POST',
      referrerPolicy: 'origin',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      ...options.fetchOptions,
    };
    const answer = await post(options.url, init);
    return {
      statusCode: answer.status,
      headers: {
        'x-sentry-rate-limits': answer.headers.get('X-Sentry-Rate-Limits'),
        'retry-after': answer.headers.get('Retry-After'),
      },
    };
  }
  const transport = Sentry.createTransport(options, makeRequest);
  return {
    ...transport,
    send: (envelope) => {
      try {
        return Promise.resolve(transport.send(envelope)).catch(() => ({}));
      } catch (_) {
        return Promise.resolve({});
      }
    },
    flush: (timeout) => Promise.resolve(transport.flush(timeout)).catch(() => false),
  };
}

// Requests to the native side are the pages' own plumbing, not something a report needs.
function keepBreadcrumb(breadcrumb) {
  const url = breadcrumb?.data?.url;
  if (typeof url === 'string' && url.startsWith('ipc:')) return null;
  return breadcrumb;
}

export function tunnelUrl(base = updateServer()) {
  return base ? base + '/sentry' : undefined;
}

export function startCrashReporting() {
  const tunnel = tunnelUrl();
  Sentry.init({
    // Without the update host there is nowhere to report to.
    enabled: !!tunnel,
    dsn: PLACEHOLDER_DSN,
    tracesSampleRate: 0.05,
    tunnel,
    transport: makeFetchTransport,
    environment: 'real',
    beforeBreadcrumb: keepBreadcrumb,
  });
  Sentry.setTag('isApp', 'true');
}

export { Sentry };
