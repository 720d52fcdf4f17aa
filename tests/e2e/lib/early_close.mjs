// Closing the welcome window at the first moment the window manager shows it: the program ends
// while its start-up threads (the key listener among them) are still getting going.

/**
 * Launches the app with `launch()`, closes welcome as soon as it is mapped, and resolves with how the
 * process ended ({ code, signal }), or null when it has not ended within `timeoutMs`.
 */
export async function closeWelcomeAtFirstMoment({ x, standin, launch, timeoutMs }) {
  await standin.reset();
  // Welcome goes once its update check is answered, which on a busy machine can be before a look
  // at the windows finds it: the check is left unanswered, so welcome is there to be closed.
  await standin.set({ unreachable: { update: 'hang' } });
  const app = await launch();
  const welcome = await x.waitForWindow('welcome', { pid: app.pid, timeoutMs });
  await x.wmClose(welcome.id);
  let timer;
  const gaveUp = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), timeoutMs);
  });
  const ended = await Promise.race([app.exited, gaveUp]);
  clearTimeout(timer);
  return ended && { code: ended.code, signal: ended.signal };
}
