import { describe, expect, it, vi } from 'vitest';
import {
  gateFooter,
  INITIAL_PROGRESS,
  pageView,
  progressStep,
  readUpdateType,
  installable,
  installFailure,
  offeredUpdate,
  runFirstCheck,
  updateAfterUnverified,
  updateKind,
} from '../src/pages/update/gate.js';

const HANDLE = { rid: 7, version: '1.5.0', currentVersion: '1.4.0' };
const fail = () => Promise.reject(new Error('offline'));
const yes = async () => true;

describe('the first check of the welcome page', () => {
  // [name, check, update type request, show_main, logged in, expected result, show_main calls]
  const cases = [
    ['no update, logged in', () => null, null, () => null, true, { available: false, shownMain: true }, 1],
    ['no update, logged out', () => null, null, () => null, false, { available: false, shownMain: false }, 0],
    ['manual update', () => HANDLE, () => 'manual', () => null, true, { available: true, updateType: 'manual' }, 0],
    ['forced update', () => HANDLE, () => 'forced', () => null, false, { available: true, updateType: 'forced' }, 0],
    ['failed check, logged in', fail, null, () => null, true, { available: false, shownMain: true }, 1],
    ['failed check, logged out', fail, null, () => null, false, { available: false, shownMain: false }, 0],
    ['failed show_main', () => null, null, fail, true, { available: false, shownMain: false }, 1],
    ['failed update type', () => HANDLE, fail, () => null, true, { available: true, updateType: 'manual' }, 0],
    ['unknown update type', () => HANDLE, () => 'soon', () => null, true, { available: true, updateType: 'manual' }, 0],
    ['missing update type', () => HANDLE, () => undefined, () => null, true, { available: true, updateType: 'manual' }, 0],
  ];
  for (const [name, check, type, main, loggedIn, expected, mainCalls] of cases) {
    it(name, async () => {
      const showMain = vi.fn(async () => main());
      const result = await runFirstCheck({
        loggedIn,
        check: async () => check(),
        validInstalled: yes,
        fetchUpdateType: async () => type(),
        showMain,
      });
      expect(result).toMatchObject(expected);
      expect(showMain).toHaveBeenCalledTimes(mainCalls);
      // Whatever happened, the footer leads somewhere.
      const footer = gateFooter({ checking: false, available: result.available, updateType: result.updateType });
      expect(footer).not.toBe('waiting');
    });
  }

  it('keeps a pending update instead of checking again', async () => {
    const check = vi.fn(async () => null);
    const result = await runFirstCheck({
      loggedIn: true,
      pending: HANDLE,
      check,
      validInstalled: yes,
      fetchUpdateType: async () => 'forced',
      showMain: fail,
    });
    expect(check).not.toHaveBeenCalled();
    expect(result.pending).toBe(HANDLE);
  });

  it('announces the update before its type is known', async () => {
    const seen = [];
    let answer;
    let asked;
    const typeAsked = new Promise((resolve) => (asked = resolve));
    const done = runFirstCheck({
      loggedIn: false,
      check: async () => HANDLE,
      validInstalled: yes,
      fetchUpdateType: () => {
        asked();
        return new Promise((resolve) => (answer = resolve));
      },
      showMain: fail,
      onAvailable: (h) => seen.push(h),
    });
    await typeAsked;
    expect(seen).toEqual([HANDLE]);
    answer('forced');
    expect((await done).updateType).toBe('forced');
  });
});

describe('an update this installation cannot take', () => {
  // [name, check_valid_installed]
  const refusals = [
    ['answers false', async () => false],
    ['fails', fail],
    ['answers something else', async () => 'yes'],
  ];
  for (const [name, validInstalled] of refusals) {
    it(`is not offered when check_valid_installed ${name}, a forced one included`, async () => {
      const showMain = vi.fn(async () => null);
      const fetchUpdateType = vi.fn(async () => 'forced');
      const onAvailable = vi.fn();
      const result = await runFirstCheck({ loggedIn: true, check: async () => HANDLE, validInstalled, fetchUpdateType, showMain, onAvailable });
      expect(result).toMatchObject({ pending: null, available: false, shownMain: true });
      expect(gateFooter({ checking: false, ...result })).toBe('login');
      expect(fetchUpdateType).not.toHaveBeenCalled();
      expect(onAvailable).not.toHaveBeenCalled();
      expect(await installable(HANDLE, validInstalled)).toBe(false);
      expect(await offeredUpdate(async () => HANDLE, validInstalled)).toBe(null);
    });
  }

  it('is asked only when there is an update, and a failed check still fails', async () => {
    const validInstalled = vi.fn(yes);
    expect(await offeredUpdate(async () => null, validInstalled)).toBe(null);
    expect(await offeredUpdate(async () => ({ ...HANDLE, available: false }), validInstalled)).toBe(null);
    expect(validInstalled).not.toHaveBeenCalled();
    expect(await offeredUpdate(async () => HANDLE, validInstalled)).toBe(HANDLE);
    await expect(offeredUpdate(fail, validInstalled)).rejects.toThrow('offline');
  });
});

describe('the welcome footer', () => {
  const cases = [
    [{ checking: true, available: false }, 'waiting'],
    [{ checking: true, available: true, updateType: 'manual' }, 'waiting'],
    [{ checking: false, available: true }, 'waiting'],
    [{ checking: false, available: true, updateType: 'manual' }, 'manual'],
    [{ checking: false, available: true, updateType: 'forced' }, 'forced'],
    [{ checking: false, available: true, updateType: 'later' }, 'manual'],
    [{ checking: false, available: false, updateType: 'forced' }, 'login'],
    [{ checking: false, available: false }, 'login'],
  ];
  for (const [state, footer] of cases) {
    it(`${JSON.stringify(state)} -> ${footer}`, () => expect(gateFooter(state)).toBe(footer));
  }

  it('treats every type but "forced" as one that can wait', () => {
    expect(['manual', 'Forced', '', null, 3].map(updateKind)).toEqual(['manual', 'manual', 'manual', 'manual', 'manual']);
    expect(updateKind('forced')).toBe('forced');
  });
});

describe('the views', () => {
  const cases = [
    [{ updating: false }, 'main'],
    [{ updating: true }, 'updating'],
    [{ updating: true, installFailed: true }, 'network-error'],
    // A check failing during a download must not hide the progress.
    [{ updating: true, checkFailed: true }, 'updating'],
    [{ updating: false, checkFailed: true }, 'network-error'],
  ];
  for (const [state, view] of cases) {
    it(`${JSON.stringify(state)} -> ${view}`, () => expect(pageView(state)).toBe(view));
  }
});

describe('the "/update/type" reply', () => {
  it('reads update_type whatever else the body holds', () => {
    expect(readUpdateType('{"update_type":"forced","x":1}')).toBe('forced');
    expect(readUpdateType('null')).toBeUndefined();
    expect(readUpdateType('[]')).toBeUndefined();
  });
  it('fails on a body that is not JSON', () => {
    expect(() => readUpdateType('<html>502</html>')).toThrow();
  });
});

const run = (messages, start = INITIAL_PROGRESS) => messages.reduce(progressStep, start);
const started = (contentLength) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished' };

describe('the download progress', () => {
  const cases = [
    ['rounds up the first byte', [started(1000), chunk(1)], { percent: 1, value: 1, max: 1000, known: true }],
    ['rounds up just below the end', [started(1000), chunk(991)], { percent: 100 }],
    ['adds the chunks', [started(400), chunk(100), chunk(100)], { percent: 50, value: 200 }],
    ['clamps more bytes than announced', [started(10), chunk(25)], { percent: 100, value: 25 }],
    ['ignores a negative chunk', [started(100), chunk(10), chunk(-50)], { percent: 10, value: 10 }],
    ['fills on Finished', [started(1000), chunk(1), FINISHED], { percent: 100, value: 1000, max: 1000 }],
    ['restarts at Started', [started(100), chunk(60), started(200)], { percent: 0, value: 0, max: 200 }],
  ];
  for (const [name, messages, expected] of cases) {
    it(name, () => expect(run(messages)).toMatchObject(expected));
  }

  it.each([null, undefined, 0, -5, Number.NaN, '1000'])('is indeterminate for a length of %s', (length) => {
    const during = run([started(length), chunk(5000000)]);
    expect(during).toMatchObject({ known: false, percent: null, value: 5000000 });
    expect(progressStep(during, FINISHED)).toMatchObject({ known: true, percent: 100 });
  });

  it('ignores unknown events', () => {
    const before = run([started(100), chunk(10)]);
    expect(progressStep(before, { event: 'Paused' })).toBe(before);
  });
});

describe('a package that failed its signature check', () => {
  it('is told apart from every other failure by the updater\'s answer', () => {
    expect(installFailure('update not verified: the package signature does not verify')).toBe('not-verified');
    expect(installFailure(new Error('update not verified: the package was signed with a different key'))).toBe('not-verified');
    for (const other of ['timed out', 'the package signature does not verify', 'a network failure: update not verified: ', null, undefined, 42, {}])
      expect(installFailure(other)).toBe('network');
  });

  // [name, check, expected]
  const cases = [
    ['the same package offered again', () => HANDLE, { update: null, failure: 'not-verified' }],
    ['another package in its place', () => ({ ...HANDLE, rid: 8 }), { update: { ...HANDLE, rid: 8 }, failure: null }],
    ['no update any more', () => null, { update: null, failure: null }],
    ['a check that fails', fail, { update: null, failure: 'network' }],
  ];
  for (const [name, check, expected] of cases) {
    it(`after a new check: ${name}`, async () => {
      expect(await updateAfterUnverified({ unverified: HANDLE, check: async () => check() })).toEqual(expected);
    });
  }
});
