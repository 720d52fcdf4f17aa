// The update host's documents: the release document of the update endpoint, the update type and the
// release history, each shaped by the current settings so a test can pick the scenario it needs.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export const SCENARIOS = ['none', 'manual', 'forced'];

export const DEFAULT_HISTORY = [
  {
    version: '1.4.0',
    pub_date: '2025-03-05T09:00:00Z',
    notes: {
      en: 'Faster start.\n\n- Screen capture on every monitor\n- **Fixes** for the tray menu',
      ko: '더 빠른 시작.\n\n- 모든 모니터에서 화면 캡처',
    },
  },
  {
    version: '1.3.0',
    pub_date: '2024-12-01T09:00:00Z',
    notes: { en: 'First release on this platform.', ko: '이 플랫폼의 첫 출시.' },
  },
];

export function defaultSettings() {
  return {
    update: {
      scenario: 'none',
      version: '1.5.0',
      notes: 'Bug fixes and improvements.',
      pub_date: '2025-06-01T09:00:00Z',
      package: 'tarova-didi-1.5.0.tar.gz',
      // url / signature: absent means "derive"; null means "leave the field out of the document".
      form: 'platforms',
      // platformKey: absent means `${target}-${arch}` of the request.
      // document: a whole replacement document; status: a forced HTTP status.
    },
    updateType: { status: 200 },
    history: { entries: structuredClone(DEFAULT_HISTORY), status: 200 },
    tunnel: { status: 200 },
    packages: { mode: 'ok' },
    unreachable: { web: false, account: false, update: false, foreign: false, site: false },
  };
}

const PACKAGE_NAME = /^[A-Za-z0-9][A-Za-z0-9._+-]{0,200}$/;

/** A package name is one plain file name: no separators, no leading dot. */
export function isPackageName(name) {
  return typeof name === 'string' && PACKAGE_NAME.test(name);
}

function signatureFor(update, packagesDir) {
  if (update.signature !== undefined) return update.signature;
  if (!isPackageName(update.package)) return null;
  const sigFile = join(packagesDir, `${update.package}.sig`);
  return existsSync(sigFile) ? readFileSync(sigFile).toString('base64') : null;
}

function withoutNulls(entry) {
  return Object.fromEntries(Object.entries(entry).filter(([, v]) => v !== null && v !== undefined));
}

/**
 * The answer to /update/<target>/<arch>/<current_version>: { status, json } where json is absent for 204.
 */
export function releaseAnswer(settings, { target, arch, updateBase, packagesDir }) {
  const { update } = settings;
  if (update.document !== undefined) return { status: update.status ?? 200, json: update.document };
  if (update.scenario === 'none') return { status: update.status ?? 204 };
  const url = update.url !== undefined ? update.url : `${updateBase}/packages/${encodeURIComponent(update.package)}`;
  const asset = withoutNulls({ url, signature: signatureFor(update, packagesDir) });
  const head = withoutNulls({ version: update.version, notes: update.notes, pub_date: update.pub_date });
  const json =
    update.form === 'flat'
      ? { ...head, ...asset }
      : { ...head, platforms: { [update.platformKey ?? `${target}-${arch}`]: asset } };
  return { status: update.status ?? 200, json };
}

/** The answer to /update/type: { status, body } with body as text, so a test can also send non-JSON. */
export function updateTypeAnswer(settings) {
  const { updateType, update } = settings;
  if (updateType.body !== undefined) return { status: updateType.status, body: String(updateType.body) };
  const value = updateType.value ?? (update.scenario === 'forced' ? 'forced' : 'manual');
  return { status: updateType.status, body: JSON.stringify({ update_type: value }) };
}

/** The answer to /releases/history/v2: { status, body }. */
export function historyAnswer(settings) {
  const { history } = settings;
  if (history.body !== undefined) return { status: history.status, body: String(history.body) };
  return { status: history.status, body: JSON.stringify(history.entries) };
}
