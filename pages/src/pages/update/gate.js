// The decisions of the update pages, kept apart from rendering so that they can be tested alone.

/** The two kinds of update the host announces; anything else is treated as one the user may postpone. */
export function updateKind(updateType) {
  return updateType === 'forced' ? 'forced' : 'manual';
}

/**
 * Which of the three views a page shows. While an installation runs only its own failure counts:
 * a check that fails meanwhile (a focus of the window) must not cover the progress.
 * @returns {'updating' | 'network-error' | 'main'}
 */
export function pageView({ updating, installFailed = false, checkFailed = false }) {
  if (updating) return installFailed ? 'network-error' : 'updating';
  return checkFailed ? 'network-error' : 'main';
}

/**
 * The welcome page's footer.
 * @param {{checking: boolean, available: boolean, updateType?: string}} state
 * @returns {'manual' | 'forced' | 'login' | 'waiting'}
 */
export function gateFooter({ checking, available, updateType }) {
  if (checking) return 'waiting';
  if (!available) return 'login';
  // Absent only while the type is being asked for.
  if (updateType === undefined || updateType === null) return 'waiting';
  return updateKind(updateType);
}

/**
 * Whether `handle` is an update that this installation can take. An installation that cannot be
 * updated in place (`check_valid_installed` false, or no answer) is offered nothing: an update it
 * cannot install would only lead to a failure, or, when forced, lock the user out.
 * @param {any} handle the answer of a check
 * @param {() => Promise<any>} validInstalled asks `check_valid_installed`
 */
export async function installable(handle, validInstalled) {
  if (!handle || handle.available === false) return false;
  try {
    return (await validInstalled()) === true;
  } catch (_) {
    return false;
  }
}

/**
 * A check whose update this installation can take, or null. A failed check fails.
 * @param {() => Promise<any>} check
 * @param {() => Promise<any>} validInstalled
 */
export async function offeredUpdate(check, validInstalled) {
  const handle = (await check()) ?? null;
  return (await installable(handle, validInstalled)) ? handle : null;
}

/**
 * The welcome page's first check, run once after the first login answer. It never leaves the user
 * at the waiting button: whatever fails, the result names a footer that leads on. An update that
 * cannot be installed here leads on as if none were due, a forced one included.
 * @param {{
 *   loggedIn: boolean,
 *   pending?: any,
 *   check: () => Promise<any>,
 *   validInstalled: () => Promise<any>,
 *   fetchUpdateType: () => Promise<any>,
 *   showMain: () => Promise<any>,
 *   onAvailable?: (pending: any) => void,
 * }} deps
 * @returns {Promise<{pending: any, available: boolean, updateType?: string, shownMain: boolean}>}
 */
export async function runFirstCheck({ loggedIn, pending, check, validInstalled, fetchUpdateType, showMain, onAvailable }) {
  let handle = pending ?? null;
  if (!handle) {
    try {
      handle = (await check()) ?? null;
    } catch (_) {
      // No answer from the update host: the program is usable without it.
      handle = null;
    }
  }
  if (await installable(handle, validInstalled)) {
    onAvailable?.(handle);
    let updateType;
    try {
      updateType = updateKind(await fetchUpdateType());
    } catch (_) {
      updateType = 'manual';
    }
    return { pending: handle, available: true, updateType, shownMain: false };
  }
  let shownMain = false;
  if (loggedIn) {
    try {
      await showMain();
      shownMain = true;
    } catch (_) {
      // The Log In button sends it again.
    }
  }
  return { pending: null, available: false, shownMain };
}

/** The reply of "/update/type": its `update_type`, whatever the HTTP status. */
export function readUpdateType(body) {
  const value = JSON.parse(body);
  return value && typeof value === 'object' ? value.update_type : undefined;
}

// ---------------------------------------------------------------------------------------------
// Download progress.

export const INITIAL_PROGRESS = Object.freeze({ value: 0, max: 100, percent: 0, known: true });

const clampPercent = (n) => Math.min(100, Math.max(0, n));
const bytes = (n) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);

/**
 * One event of the download. Without a length from the updater the progress is indeterminate:
 * `known` is false and `percent` is null until the download has finished.
 * @param {{value: number, max: number, percent: number | null, known: boolean}} progress
 * @param {{event: string, data?: any}} message
 */
export function progressStep(progress, message) {
  switch (message?.event) {
    case 'Started': {
      const length = bytes(message.data?.contentLength);
      return length > 0 ? { value: 0, max: length, percent: 0, known: true } : { value: 0, max: 100, percent: null, known: false };
    }
    case 'Progress': {
      const value = progress.value + bytes(message.data?.chunkLength);
      if (!progress.known) return { ...progress, value };
      return { ...progress, value, percent: clampPercent(Math.ceil((value / progress.max) * 100)) };
    }
    case 'Finished':
      return { value: progress.max, max: progress.max, percent: 100, known: true };
    default:
      return progress;
  }
}

// The updater's answer for a package refused for what it holds (its signature, its members, its
// size, its version, a program that does not start) begins so.
const NOT_VERIFIED = 'update not verified: ';

/**
 * Why an installation failed: a package refused for what it holds, or anything else (a failed
 * transfer), which the page shows as a network fault.
 * @returns {'not-verified' | 'network'}
 */
export function installFailure(error) {
  const text = typeof error === 'string' ? error : error?.message;
  return typeof text === 'string' && text.startsWith(NOT_VERIFIED) ? 'not-verified' : 'network';
}

/**
 * What Retry installs after a package failed its check: the update a new check offers, unless it
 * is that package again (the same handle), which would only fail the same way.
 * @param {{unverified: any, check: () => Promise<any>}} deps `unverified`: the failed update
 * @returns {Promise<{update: any, failure: 'not-verified' | 'network' | null}>} no update and no
 *   failure when nothing is offered any more
 */
export async function updateAfterUnverified({ unverified, check }) {
  let handle;
  try {
    handle = (await check()) ?? null;
  } catch (_) {
    return { update: null, failure: 'network' };
  }
  if (!handle || handle.available === false) return { update: null, failure: null };
  if (handle.rid === unverified?.rid) return { update: null, failure: 'not-verified' };
  return { update: handle, failure: null };
}
