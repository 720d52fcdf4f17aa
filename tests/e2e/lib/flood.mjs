// A flood of call bodies from a foreign frame while the service page around it keeps calling, as
// page scripts for the stand-in's driver, and the program's memory read from /proc. The e2e test
// and bench/bridge_flood.mjs share them.
import { readFileSync, writeFileSync } from 'node:fs';

/**
 * Script for the service page (the top document): from the frame's "flood-start" message to its
 * "flood-end" it calls `command` one call after another, `gapMs` apart, and keeps each call's
 * answer time (ms). Starts listening at once; `window.__floodCalls` settles with
 * { state, times, failures } when the flood has ended (or after `limitMs`).
 */
export function floodCallsScript({ command = 'check_valid_installed', gapMs = 10, limitMs = 60000, stopAfter = 0 } = {}) {
  return `(() => {
    const api = window.__DIDI__;
    const record = { state: 'waiting', times: [], failures: [] };
    // With stopAfter, the flood is asked to end once that many calls were answered during it.
    const stopFlood = () => { for (let i = 0; i < frames.length; i += 1) frames[i].postMessage('flood-stop', '*'); };
    addEventListener('message', (e) => {
      if (e.data === 'flood-start' && record.state === 'waiting') record.state = 'flooding';
      if (e.data === 'flood-end') record.state = 'done';
    });
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    window.__floodCalls = (async () => {
      const deadline = Date.now() + ${Number(limitMs)};
      while (record.state === 'waiting' && Date.now() < deadline) await pause(5);
      while (record.state === 'flooding' && Date.now() < deadline) {
        const start = performance.now();
        try {
          await api.core.invoke(${JSON.stringify(command)});
          record.times.push(performance.now() - start);
          if (${Number(stopAfter)} > 0 && record.times.length === ${Number(stopAfter)}) stopFlood();
        } catch (error) {
          record.failures.push(String(error));
        }
        await pause(${Number(gapMs)});
      }
      return record;
    })();
    return 'armed';
  })()`;
}

/** Script for the service page: `count` calls one after another; answers each one's time (ms). */
export function timedCallsScript({ command = 'check_valid_installed', count = 200, gapMs = 10 } = {}) {
  return `(async () => {
    const times = [];
    for (let i = 0; i < ${Number(count)}; i += 1) {
      const start = performance.now();
      await window.__DIDI__.core.invoke(${JSON.stringify(command)});
      times.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, ${Number(gapMs)}));
    }
    return times;
  })()`;
}

/**
 * Script for the foreign frame: `waves` times, `count` bodies of `mib` MiB posted at once
 * ({"cmd":"check_valid_installed","args":[0,0,...]}), each wave once the last has settled, and
 * sooner over when the page around it says "flood-stop" (after at least one wave); `via` "fetch",
 * "xhr" or "worker" (a dedicated worker's fetch). Tells the page
 * around it when it starts and ends; answers how each call ended, by wave, and how long each wave's
 * posting held the frame's web process (the fetches take their bodies before they return).
 */
export function floodScript({ count = 8, mib = 62, waves = 1, via = 'fetch' } = {}) {
  return `(async () => {
    let stopped = false;
    addEventListener('message', (e) => { if (e.data === 'flood-stop') stopped = true; });
    const zeros = Math.floor((${Number(mib)} * 1024 * 1024 - 40) / 2);
    const body = '{"cmd":"check_valid_installed","args":[' + '0,'.repeat(zeros) + '0]}';
    const fetchPost = () => fetch('ipc://localhost/', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body,
    }).then((r) => 'answered ' + r.status, () => 'failed');
    const xhrPost = () => new Promise((resolve) => {
      const request = new XMLHttpRequest();
      request.open('POST', 'ipc://localhost/');
      request.onload = () => resolve('answered ' + request.status);
      request.onerror = () => resolve('failed');
      request.send(body);
    });
    // A worker's fetch, its body built inside the worker.
    const inWorker = () => {
      onmessage = (e) => {
        const body = '{"cmd":"check_valid_installed","args":[' + '0,'.repeat(e.data) + '0]}';
        fetch('ipc://localhost/', { method: 'POST', body }).then((r) => postMessage('answered ' + r.status), () => postMessage('failed'));
      };
    };
    const workerPost = () => new Promise((resolve) => {
      const worker = new Worker(URL.createObjectURL(new Blob(['(' + inWorker + ')()'], { type: 'text/javascript' })));
      worker.onmessage = (e) => { worker.terminate(); resolve(e.data); };
      worker.onerror = () => { worker.terminate(); resolve('failed'); };
      worker.postMessage(zeros);
    });
    const post = { fetch: fetchPost, xhr: xhrPost, worker: workerPost }[${JSON.stringify(via)}];
    parent.postMessage('flood-start', '*');
    const outcomes = [];
    const heldMs = [];
    for (let wave = 0; wave < ${Number(waves)} && (wave === 0 || !stopped); wave += 1) {
      const start = performance.now();
      const calls = Array.from({ length: ${Number(count)} }, post);
      heldMs.push(performance.now() - start);
      outcomes.push(await Promise.all(calls));
    }
    parent.postMessage('flood-end', '*');
    return { bytes: body.length, outcomes, heldMs };
  })()`;
}

function statusKiB(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return line ? Number(line.split(/\s+/)[1]) : NaN;
}

/** The process's resident memory now, in KiB. */
export const rssKiB = (pid) => statusKiB(pid, 'VmRSS');

/** The process's peak resident memory since the last resetPeakRss (or its start), in KiB. */
export const peakRssKiB = (pid) => statusKiB(pid, 'VmHWM');

/** Starts the peak over from what is resident now. */
export function resetPeakRss(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}
