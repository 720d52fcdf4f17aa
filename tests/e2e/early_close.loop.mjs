// On demand only (run.mjs and `node --test` take only *.test.mjs names, so CI's run leaves it out):
//
//   cd tests && TAROVA_BINARY=... node e2e/run.mjs e2e/early_close.loop.mjs
//
// Closes welcome at its first moment TAROVA_EARLY_CLOSE_RUNS times (default 100), one launch after
// another, and counts the runs that ended by a signal: an exit while a start-up thread is still in a
// library shows only now and then, and most on a busy machine (run it under `taskset -c 0,1` beside
// other load). Every run must end with code 0.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { closeWelcomeAtFirstMoment } from './lib/early_close.mjs';
import { BINARY, cleanup, launchApp, startStandin, startWindowManager, startXvfb } from './lib/harness.mjs';

const WAIT = 45000;
const RUNS = Number.parseInt(process.env.TAROVA_EARLY_CLOSE_RUNS ?? '', 10) || 100;

let x;
let standin;
before(async () => {
  x = await startXvfb();
  await startWindowManager({ display: x.display });
  standin = await startStandin();
});
after(cleanup);

test(`closing welcome at its first moment, ${RUNS} times, never ends the program by a signal`, { timeout: RUNS * 4 * WAIT }, async (t) => {
  const outcomes = new Map();
  for (let run = 0; run < RUNS; run += 1) {
    let app;
    const ended = await closeWelcomeAtFirstMoment({
      x,
      standin,
      launch: async () => {
        app = await launchApp({ binary: BINARY, display: x.display });
        return app;
      },
      timeoutMs: WAIT,
    });
    const outcome = ended ? (ended.signal ? `signal ${ended.signal}` : `code ${ended.code}`) : 'still running';
    outcomes.set(outcome, (outcomes.get(outcome) ?? 0) + 1);
    if (outcome !== 'code 0') {
      t.diagnostic(`run ${run + 1}: ${outcome}; its last lines:\n${app.stderrLines().slice(-15).join('\n')}`);
    }
    await app.stop();
  }
  const signals = [...outcomes].filter(([outcome]) => outcome.startsWith('signal')).reduce((sum, [, n]) => sum + n, 0);
  t.diagnostic(`${RUNS} runs: ${[...outcomes].map(([outcome, n]) => `${n} × ${outcome}`).join(', ')}; by a signal: ${signals}`);
  assert.deepEqual(Object.fromEntries(outcomes), { 'code 0': RUNS });
});
