#!/usr/bin/env node
// Window-listing benchmark of the e2e harness: prints figures, not a verdict.
//
// Under its own Xvfb, WINDOWS top-level windows with the properties a GTK window carries (half of
// them mapped) are listed ROUNDS times over the harness's X connection, then ROUNDS times as the
// harness listed them before: `xwininfo -root -tree`, then an xprop and an xwininfo per window.
// Both listings must agree. For each: the median time of a listing, and the CPU a listing costs
// this process, the processes it starts and the X server. The floors of the same run are one X
// round trip and one start of `true`.
// Run it inside `unshare -n -m` with a private /tmp/.X11-unix, on the cores it may use:
//
//   taskset -c 2,3 WINDOWS=16 ROUNDS=40 node bench/window_listing.mjs
import { readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

import { cleanup, run, startXvfb, X11Client } from '../tests/e2e/lib/harness.mjs';
import { toolWindows } from '../tests/e2e/lib/xtools.mjs';

const WINDOWS = Number(process.env.WINDOWS ?? 16);
const ROUNDS = Number(process.env.ROUNDS ?? 40);
const TICK_MS = 10; // USER_HZ is 100 on Linux

// CPU ms so far of this process and of its reaped children, and of another process.
function cpuMs(pid = 'self') {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const ticks = (i) => Number(fields[i - 3]);
  return { own: (ticks(14) + ticks(15)) * TICK_MS, children: (ticks(16) + ticks(17)) * TICK_MS };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Runs `fn` `rounds` times one after another: { ms (median wall), self, children, server } with
// the CPU figures per run.
async function measure(rounds, fn, serverPid) {
  const times = [];
  const [self0, server0] = [cpuMs(), cpuMs(serverPid)];
  const usage0 = process.cpuUsage();
  for (let i = 0; i < rounds; i += 1) {
    const started = performance.now();
    await fn();
    times.push(performance.now() - started);
  }
  const usage = process.cpuUsage(usage0);
  const [self1, server1] = [cpuMs(), cpuMs(serverPid)];
  return {
    ms: median(times),
    self: (usage.user + usage.system) / 1000 / rounds,
    children: (self1.children - self0.children) / rounds,
    server: (server1.own - server0.own) / rounds,
  };
}

async function makeScene(client) {
  const atom = (name) => client.atom(name);
  const utf8 = await atom('UTF8_STRING');
  for (let i = 0; i < WINDOWS; i += 1) {
    const win = client.createWindow({ x: 20 * i, y: 10 * i, width: 300, height: 200 });
    await client.setTextProperty(win, 'WM_WINDOW_ROLE', `window-${i}`);
    client.setProperty(win, await atom('_NET_WM_NAME'), utf8, `Fenster ${i} — ウィンドウ`, 8);
    await client.setTextProperty(win, 'WM_NAME', `Fenster ${i}`);
    await client.setTextProperty(win, 'WM_CLASS', 'tarova-didi\0Tarova-didi\0');
    client.setProperty(win, await atom('_NET_WM_PID'), 6, [4000 + i], 32);
    if (i % 2 === 0) client.map(win);
  }
  await client.sync();
}

const fixed = (value, digits = 2) => value.toFixed(digits);
const cpu = (m) => m.self + m.children + m.server;

async function main() {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const x = await startXvfb({ width: 1280, height: 800 });
  const serverPid = x.process.pid;
  const client = await X11Client.connect(x.display);
  try {
    await makeScene(client);
    const overX = await x.listWindows({ all: true });
    const overTools = await toolWindows(x.display);
    if (!isDeepStrictEqual(overX, overTools)) throw new Error('the two listings differ');

    const roundTrip = await measure(ROUNDS * 5, () => client.sync(), serverPid);
    const spawn = await measure(ROUNDS, () => run('true', []), serverPid);
    const listX = await measure(ROUNDS, () => x.listWindows({ all: true }), serverPid);
    const listTools = await measure(ROUNDS, () => toolWindows(x.display), serverPid);

    console.log(`load ${load}; ${overX.length} windows listed (${WINDOWS} made, half mapped), ${ROUNDS} listings each way`);
    console.log(`floor: an X round trip ${fixed(roundTrip.ms, 3)} ms; a start of \`true\` ${fixed(spawn.ms)} ms, ${fixed(cpu(spawn))} ms CPU`);
    const line = (name, m) =>
      `${name}: ${fixed(m.ms)} ms a listing (median), ${fixed(cpu(m))} ms CPU ` +
      `(this process ${fixed(m.self)}, started processes ${fixed(m.children)}, X server ${fixed(m.server)})`;
    console.log(line('over the X connection', listX));
    console.log(line('xwininfo and xprop   ', listTools));
    console.log(
      `ratio xwininfo+xprop / X connection: time ${fixed(listTools.ms / listX.ms, 1)}x, CPU ${fixed(cpu(listTools) / cpu(listX), 1)}x; ` +
        `a listing over X is ${fixed(listX.ms / roundTrip.ms, 1)} round trips' time, ${fixed(cpu(listX) / cpu(spawn))} starts' CPU`,
    );
  } finally {
    client.close();
    await cleanup();
  }
}

await main();
