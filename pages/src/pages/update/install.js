// The download and installation of an update, shared by the welcome and the info page.
import { createChannel, invoke } from '../../native.js';

/**
 * Downloads and installs `update`, reporting every progress message, then restarts the program.
 * @param {{rid: number}} update the handle of a check
 * @param {(message: {event: string, data?: any}) => void} onProgress
 * @param {number} [timeout] milliseconds, for the download
 */
export async function installAndRestart(update, onProgress, timeout) {
  const onEvent = createChannel((message) => onProgress(message));
  const args = { rid: update.rid, onEvent };
  if (timeout !== undefined) args.timeout = timeout;
  await invoke('plugin:updater|download_and_install', args);
  await invoke('plugin:process|restart');
}
