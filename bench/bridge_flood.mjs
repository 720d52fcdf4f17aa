#!/usr/bin/env node
// Flood benchmark of the command transport: prints figures, not a verdict.
//
// The real program (the e2e build) against the stand-in, under its own Xvfb. The service page in
// "main" frames a page of a foreign site; the foreign frame posts COUNT call bodies of MIB MiB at
// once (`{"cmd":"check_valid_installed","args":[0,0,...]}`), WAVES times, while the service page
// calls a command one call after another from the flood's start to its end. Before that, the same
// calls without a flood give the floor of the same run.
//
// Prints the program's peak resident memory growth during the flood (VmHWM after the flood against
// VmRSS before it, the peak reset first), the service page's answer times (median, p99, most) with
// and without the flood and their ratio, and the targets: growth at most 64 MiB, p99 under 100 ms.
// The frame runs in the service page's web process, so its own work (each fetch encodes its body
// before it returns) holds up the page whatever the program does: how long each wave's posting
// held that process is printed beside.
// Run it as root (the peak is reset through /proc/PID/clear_refs), inside `unshare -n -m`.
//
//   TAROVA_BINARY=build/e2e/bin/tarova-didi COUNT=8 MIB=62 WAVES=3 [VIA=worker] node bench/bridge_flood.mjs
import { join } from 'node:path';
import { readFileSync } from 'node:fs';

import { floodCallsScript, floodScript, peakRssKiB, resetPeakRss, rssKiB, timedCallsScript } from '../tests/e2e/lib/flood.mjs';
import { cleanup, launchApp, startStandin, startXvfb } from '../tests/e2e/lib/harness.mjs';

const ROOT = new URL('..', import.meta.url).pathname;
const BINARY = process.env.TAROVA_BINARY ?? join(ROOT, 'build', 'e2e', 'bin', 'tarova-didi');
const COUNT = Number(process.env.COUNT ?? 8);
const MIB = Number(process.env.MIB ?? 62);
const WAVES = Number(process.env.WAVES ?? 3);
// fetch (the default), xhr, or worker: a worker builds and posts its bodies off the frame's thread,
// which the service page shares, so the page's answer times then show the program's part alone.
const VIA = process.env.VIA ?? 'fetch';
const FLOOR_CALLS = Number(process.env.FLOOR_CALLS ?? 200);
const TARGET_GROWTH_MIB = 64;
const TARGET_P99_MS = 100;

function percentile(values, q) {
  const ordered = [...values].sort((a, b) => a - b);
  if (ordered.length === 0) return NaN;
  return ordered[Math.min(ordered.length - 1, Math.max(0, Math.ceil(q * ordered.length) - 1))];
}

const summary = (times) => ({
  calls: times.length,
  median: percentile(times, 0.5),
  p99: percentile(times, 0.99),
  max: Math.max(...times),
});

const fixed = (value) => (Number.isFinite(value) ? value.toFixed(1) : String(value));

let standin;
async function step(channel, body, { host, timeoutMs = 120000 } = {}) {
  const id = `bench-${Math.random().toString(16).slice(2)}`;
  await standin.queue(channel, [{ ...body, id }], host ? { host } : undefined);
  const [report] = await standin.waitForReports({ channel, id }, { count: 1, timeoutMs });
  if (!report.ok) throw new Error(`${channel}: ${JSON.stringify(report.error)}`);
  return report.value;
}

async function main() {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const x = await startXvfb();
  standin = await startStandin();
  const app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
  const foreign = standin.driverUrl([], { host: 'foreign', channel: 'flood-frame' });
  await standin.queue('/login', [{ navigate: standin.frameHostUrl(foreign) }]);
  await standin.waitForReports({ kind: 'ready', channel: 'flood-frame' }, { count: 1, timeoutMs: 30000 });
  const page = '/frame-host.html';

  const floor = summary(await step(page, { eval: timedCallsScript({ count: FLOOR_CALLS }) }));

  await step(page, { eval: floodCallsScript() });
  const before = rssKiB(app.pid);
  resetPeakRss(app.pid);
  const started = Date.now();
  const flood = step('flood-frame', { eval: floodScript({ count: COUNT, mib: MIB, waves: WAVES, via: VIA }) }, { host: 'foreign' });
  const record = await step(page, { eval: 'window.__floodCalls' });
  const flooded = await flood;
  const seconds = (Date.now() - started) / 1000;
  const growthMiB = (peakRssKiB(app.pid) - before) / 1024;
  const during = summary(record.times);
  const outcomes = flooded.outcomes.flat();
  const refused = outcomes.filter((o) => o === 'failed').length;

  console.log(`load average ${load}; flood: ${WAVES} waves of ${COUNT} bodies of ${(flooded.bytes / 1048576).toFixed(1)} MiB ` +
    `from a foreign frame in "main" by ${VIA}, ${seconds.toFixed(1)} s; ${refused}/${outcomes.length} refused`);
  console.log(`program RSS before the flood ${(before / 1024).toFixed(1)} MiB; peak growth during it ${fixed(growthMiB)} MiB ` +
    `(target <= ${TARGET_GROWTH_MIB} MiB: ${growthMiB <= TARGET_GROWTH_MIB ? 'met' : 'missed'})`);
  console.log(`service page, no flood: ${floor.calls} calls, median ${fixed(floor.median)} ms, p99 ${fixed(floor.p99)} ms, max ${fixed(floor.max)} ms`);
  console.log(`service page, flood:    ${during.calls} calls, median ${fixed(during.median)} ms, p99 ${fixed(during.p99)} ms, max ${fixed(during.max)} ms; ` +
    `${record.failures.length} failed (target p99 < ${TARGET_P99_MS} ms: ${during.p99 < TARGET_P99_MS ? 'met' : 'missed'})`);
  const held = Math.max(...flooded.heldMs);
  console.log(`the frame's own posting of a wave held its web process (which the service page shares) for up to ${fixed(held)} ms ` +
    `(waves: ${flooded.heldMs.map(fixed).join(', ')}); service page's most over that: ${fixed(during.max - held)} ms`);
  console.log(`ratio p99 flood / no flood: ${fixed(during.p99 / Math.max(floor.p99, 1))} (page clock in whole ms; floor taken as >= 1 ms)`);
}

main().then(cleanup, async (error) => {
  console.error(error);
  await cleanup();
  process.exit(1);
});
