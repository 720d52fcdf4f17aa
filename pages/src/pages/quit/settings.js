// The two user settings that the settings page and the exit window share with the native side,
// in the settings store "tarova-didi-store.bin": the names of the store, its keys and values, and
// the two commands that answer the exit window.
import { invoke } from '../../native.js';

export const APP_COMMAND = Object.freeze({ BACKGROUND: 'background', TERMINATE: 'terminate' });
export const APP_QUIT_TYPE = Object.freeze({ ANSWER: 'answer', BACKGROUND: 'background', TERMINATE: 'terminate' });
export const APP_GLOBAL_SHORTCUT = Object.freeze({ ENABLED: 'enabled', DISABLED: 'disabled' });
export const APP_STORAGE = Object.freeze({ GLOBAL_SHORTCUT: 'globalShortCut', QUIT_TYPE: 'quitType' });
export const APP_STORAGE_NAME = 'tarova-didi-store.bin';

/** Opens the settings store; the handle's get answers undefined for a key that has no value. */
export async function openSettings() {
  const path = await invoke('plugin:store|load', { path: APP_STORAGE_NAME });
  return {
    get: async (key) => {
      const answer = await invoke('plugin:store|get', { path, key });
      return answer && answer.exists ? answer.value : undefined;
    },
    set: (key, value) => invoke('plugin:store|set', { path, key, value }),
    save: () => invoke('plugin:store|save', { path }),
  };
}

/** A stored value that counts as a choice: anything but nothing and the empty text. */
export const isChoice = (value) => value !== undefined && value !== null && value !== '';

/** What the program does for a setting with no value stored: it asks on exit, the shortcut is on. */
export const SETTING_DEFAULTS = Object.freeze({
  [APP_STORAGE.QUIT_TYPE]: APP_QUIT_TYPE.ANSWER,
  [APP_STORAGE.GLOBAL_SHORTCUT]: APP_GLOBAL_SHORTCUT.ENABLED,
});

/**
 * Stores one setting: open, set, save, each after the one before. A choice the store does not
 * keep is not made: when the file is not written, the value held before is put back in the store,
 * which the native side reads, so the program goes on doing what it did and what the pages show
 * stays true after a restart too. Rejects with the store's failure.
 */
export async function writeSetting(key, value) {
  const store = await openSettings();
  const before = await store.get(key);
  try {
    await store.set(key, value);
    await store.save();
  } catch (error) {
    // A store that refused the value holds the one before already; a later choice that took its
    // place is that choice's own to keep or put back.
    const putBack = async () => {
      if ((await store.get(key)) === value) await store.set(key, isChoice(before) ? before : SETTING_DEFAULTS[key]);
    };
    await putBack().catch(() => {});
    throw error;
  }
}

