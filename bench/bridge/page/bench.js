// The bridge benchmark page: times round trips from here to the native side and back, then reports
// the figures in one message. The host says what to time through `config.bench`:
//   targets: [{name, command}]  calls through the page API's invoke (the ipc: transport)
//            [{name, handler}]  round trips through a script-message handler with reply, carrying
//                               the same JSON text as an invoke and answered with JSON text
//   report:  {command} (invoke it with {report}) or {url} (POST the report there)
// Every target is timed in the same blocks, taken in turn, so a drift of the machine's speed over
// the run falls on all of them alike.
//
// This engine rounds performance.now() to whole milliseconds, far coarser than one round trip, so
// the page's own clock serves for totals only. The hosts log when each call arrives on their clock;
// the report says which calls of each target formed the sequential blocks (by their index among
// that target's calls), and within a block the time from one arrival to the next is one full
// round trip: the answer back, the page resuming, and the next call out.
(async function () {
  'use strict';
  const settings = window.__DIDI_INTERNAL__.config.bench || {};
  const SEQUENTIAL = settings.sequential ?? 2000;
  const BLOCKS = 4;
  const BLOCK = Math.floor(SEQUENTIAL / BLOCKS);
  const PARALLEL = settings.parallel ?? 1000;
  const ROUNDS = settings.rounds ?? 5;
  const WARM_UP = settings.warmUp ?? 1000;

  function caller(target) {
    if (target.command) {
      const invoke = window.__DIDI__.core.invoke;
      return (n) => invoke(target.command, { n });
    }
    const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[target.handler];
    if (!handler) return null;
    // The same text out and back as an invoke through the page API, so that only the transport
    // differs.
    return async (n) => {
      const text = JSON.stringify({ cmd: target.handler, args: { n } });
      const reply = JSON.parse(await handler.postMessage(text));
      if (reply && reply.ok) return reply.value;
      throw reply ? reply.error : 'no answer';
    };
  }

  function percentile(sorted, q) {
    if (sorted.length === 0) return null;
    return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
  }

  // The smallest step performance.now() takes here: latencies below it cannot be told apart.
  function timerStep() {
    let step = Infinity;
    for (let i = 0; i < 200; ++i) {
      const a = performance.now();
      let b = a;
      while (b === a) b = performance.now();
      step = Math.min(step, b - a);
    }
    return step;
  }

  async function sequential(call, count, latencies) {
    const start = performance.now();
    for (let i = 0; i < count; ++i) {
      const t0 = performance.now();
      await call(i);
      latencies.push(performance.now() - t0);
    }
    return performance.now() - start;
  }

  async function parallel(call, count) {
    const start = performance.now();
    const calls = new Array(count);
    for (let i = 0; i < count; ++i) calls[i] = call(i);
    await Promise.all(calls);
    return performance.now() - start;
  }

  const report = { host: settings.host || 'unknown', timerStepMs: timerStep(), results: {} };
  const runs = [];
  for (const target of settings.targets || []) {
    const call = caller(target);
    if (!call) {
      report.results[target.name] = { error: 'not available here' };
      continue;
    }
    const run = { target, calls: 0, blocks: [], latencies: [], sequentialMs: 0, rounds: [] };
    run.error = null;
    run.call = (n) => {
      run.calls += 1;
      return call(n);
    };
    runs.push(run);
  }

  async function guarded(run, work) {
    if (run.error) return;
    try {
      await work();
    } catch (error) {
      run.error = String(error && error.message ? error.message : error);
    }
  }

  for (const run of runs) {
    await guarded(run, async () => {
      await sequential(run.call, WARM_UP, []);
      await parallel(run.call, PARALLEL);
      await parallel(run.call, PARALLEL);
    });
  }
  for (let block = 0; block < BLOCKS; ++block) {
    for (const run of runs) {
      await guarded(run, async () => {
        const first = run.calls;
        run.sequentialMs += await sequential(run.call, BLOCK, run.latencies);
        run.blocks.push([first, run.calls]);
      });
    }
  }
  for (let round = 0; round < ROUNDS; ++round) {
    for (const run of runs) {
      await guarded(run, async () => {
        run.rounds.push(await parallel(run.call, PARALLEL));
      });
    }
  }

  for (const run of runs) {
    if (run.error) {
      report.results[run.target.name] = { error: run.error };
      continue;
    }
    const sorted = run.latencies.slice().sort((a, b) => a - b);
    const rounds = run.rounds.slice().sort((a, b) => a - b);
    const medianRound = percentile(rounds, 0.5);
    report.results[run.target.name] = {
      calls: run.calls,
      sequentialBlocks: run.blocks,
      sequential: {
        calls: sorted.length,
        totalMs: run.sequentialMs,
        callsPerSec: (sorted.length * 1000) / run.sequentialMs,
        medianMs: percentile(sorted, 0.5),
        p99Ms: percentile(sorted, 0.99),
        maxMs: sorted[sorted.length - 1],
      },
      parallel: {
        calls: PARALLEL,
        roundsMs: run.rounds,
        medianTotalMs: medianRound,
        bestTotalMs: rounds[0],
        callsPerSec: (PARALLEL * 1000) / medianRound,
      },
    };
  }

  document.getElementById('state').textContent = 'done';
  const spec = settings.report || {};
  if (spec.command) {
    await window.__DIDI__.core.invoke(spec.command, { report });
  } else if (spec.url) {
    await fetch(spec.url, { method: 'POST', body: JSON.stringify(report) });
  }
})();
