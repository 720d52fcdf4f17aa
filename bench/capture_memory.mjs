#!/usr/bin/env node
// Capture memory benchmark: prints figures, not a verdict.
//
// The real program against the stand-in service under its own Xvfb (1920x1080): CAPTURES
// captures one after another, each opened by the service page and ended by a real drag of the
// pointer over the overlay (xdotool), whose picture reaches main. The memory (PSS, from
// /proc/PID/smaps_rollup) and the open descriptors of every process of the program (the program
// and the engine's processes it started) are read after the 5th capture and again after the last
// plus a rest of REST_S seconds; printed per process and in all, with the targets: growth at most
// 25 MiB, no descriptors gained. Run it as root (PSS of the engine's sandboxed processes) inside
// `unshare -n -m` with a private /tmp/.X11-unix:
//
//   TAROVA_BINARY=build/e2e/bin/tarova-didi CAPTURES=45 REST_S=10 node bench/capture_memory.mjs
import { readdirSync, readFileSync } from 'node:fs';

import { BINARY, cleanup, launchApp, run, startStandin, startXvfb } from '../tests/e2e/lib/harness.mjs';
import { isCall } from '../tests/e2e/lib/trace_lines.mjs';

const CAPTURES = Number(process.env.CAPTURES ?? 45);
const REST_S = Number(process.env.REST_S ?? 10);
const FIRST = 5;
const TARGET_MIB = 25;

// The program's process and every descendant, by pid: { name, pssKiB, fds }.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Map();
  const visit = (pid) => {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      const fds = readdirSync(`/proc/${pid}/fd`).length;
      tree.set(pid, { name, pssKiB: pss, fds });
    } catch {
      return;
    }
    for (const child of children.get(pid) ?? []) visit(child);
  };
  visit(root);
  return tree;
}

async function main() {
  const x = await startXvfb({ width: 1920, height: 1080 });
  const env = { ...process.env, ...x.env };
  const xdotool = (...args) => run('xdotool', args, { env });
  const standin = await startStandin();
  const app = await launchApp({ binary: BINARY, display: x.display, env: { WEBKIT_DISABLE_DMABUF_RENDERER: null } });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 60000 });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
  await standin.queue('/login', [{ listen: 'onScreenCaptured', id: 'listen' }]);
  await standin.waitForReports({ id: 'listen' }, { count: 1, timeoutMs: 15000 });
  let before = null;
  const started = performance.now();
  for (let i = 1; i <= CAPTURES; i += 1) {
    const since = await standin.mark();
    await standin.queue('/login', [{ invoke: 'screen_capture' }]);
    await x.waitForWindow('capture-0', { pid: app.pid, timeoutMs: 30000 });
    await new Promise((resolve) => {
      const loaded = () => app.stderrLines().filter((l) => isCall(l, { label: 'capture-0', origin: 'app://localhost', command: 'update_theme', admitted: true })).length >= i;
      const poll = () => (loaded() ? resolve() : setTimeout(poll, 20));
      poll();
    });
    const from = { x: 300 + (i % 7) * 20, y: 300 };
    await x.mouseMove(from.x, from.y);
    await xdotool('mousedown', '1');
    for (let step = 1; step <= 8; step += 1) await x.mouseMove(from.x + step * 60, from.y + step * 40);
    await xdotool('mouseup', '1');
    await standin.waitForReports({ kind: 'event', name: 'onScreenCaptured', since }, { count: 1, timeoutMs: 30000 });
    await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
    if (i === FIRST) before = processTree(app.pid);
  }
  const elapsed = (performance.now() - started) / 1000;
  await new Promise((resolve) => setTimeout(resolve, REST_S * 1000));
  const afterTree = processTree(app.pid);
  console.log(`${CAPTURES} captures with a drag each in ${elapsed.toFixed(0)} s; after the ${FIRST}th and after the last + ${REST_S} s:`);
  let [pss0, pss1, fd0, fd1] = [0, 0, 0, 0];
  for (const [pid, now] of afterTree) {
    const then = before.get(pid);
    if (!then) {
      console.log(`  ${now.name} (${pid}): new since, ${(now.pssKiB / 1024).toFixed(1)} MiB, ${now.fds} fds`);
      continue;
    }
    pss0 += then.pssKiB;
    pss1 += now.pssKiB;
    fd0 += then.fds;
    fd1 += now.fds;
    console.log(
      `  ${now.name.padEnd(16)} ${(then.pssKiB / 1024).toFixed(1).padStart(7)} -> ${(now.pssKiB / 1024).toFixed(1).padStart(7)} MiB PSS, ${then.fds} -> ${now.fds} fds`,
    );
  }
  for (const [pid, then] of before) if (!afterTree.has(pid)) console.log(`  ${then.name} (${pid}): gone since`);
  const growth = (pss1 - pss0) / 1024;
  console.log(`all: ${(pss0 / 1024).toFixed(1)} -> ${(pss1 / 1024).toFixed(1)} MiB (${growth >= 0 ? '+' : ''}${growth.toFixed(1)}), ${fd0} -> ${fd1} fds`);
  console.log(
    `targets: growth <= ${TARGET_MIB} MiB: ${growth <= TARGET_MIB ? 'met' : 'NOT met'}; no descriptors gained: ${fd1 <= fd0 ? 'met' : 'NOT met'}`,
  );
  await app.stop();
}

main()
  .catch((error) => {
    console.error(error);
    process.exitCode = 1;
  })
  .finally(cleanup);
