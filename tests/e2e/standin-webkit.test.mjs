// The stand-in's pages in the engine the app embeds: WebKitGTK's own MiniBrowser loads a frame host with
// a cross-origin frame and a sandboxed frame, and every frame must report through its own origin.
// It also runs the harness against a real GTK window.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { cleanup, imageStats, isBlank, launchApp, startStandin, startXvfb, waitFor } from './lib/harness.mjs';

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

after(cleanup);

describe('stand-in pages in WebKitGTK', { skip: existsSync(MINIBROWSER) ? false : 'MiniBrowser is not installed' }, () => {
  let x;
  let standin;

  before(async () => {
    x = await startXvfb({ width: 1280, height: 1024 });
    standin = await startStandin({ port: 0, controlPort: 0 });
    const foreignDriver = standin.driverUrl([{ probe: true }, { invoke: 'get_update_server' }], {
      host: 'foreign',
      channel: 'foreign-frame',
      params: { didiWait: 100 },
    });
    const sandboxedDriver = standin.driverUrl([{ report: 'from a sandbox' }], { host: 'foreign', channel: 'sandboxed-frame' });
    const pages = [
      standin.frameHostUrl(foreignDriver, { channel: 'top', steps: [{ probe: true }] }),
      standin.frameHostUrl(sandboxedDriver, { channel: 'top-sandbox', sandbox: 'allow-scripts', steps: [] }),
    ];
    await launchApp({ binary: MINIBROWSER, args: pages, display: x, lang: 'C.UTF-8', name: 'MiniBrowser' });
    for (const channel of ['top', 'foreign-frame', 'top-sandbox', 'sandboxed-frame']) {
      await standin.waitForReports({ channel, kind: 'done' }, { timeoutMs: 30000 });
    }
  });

  const frames = [
    { channel: 'top', host: 'web', inFrame: false, origin: () => standin.origins.web },
    { channel: 'foreign-frame', host: 'foreign', inFrame: true, origin: () => standin.origins.foreign },
    { channel: 'sandboxed-frame', host: 'foreign', inFrame: true, origin: () => 'null' },
  ];
  for (const frame of frames) {
    test(`${frame.channel} reports to its own origin`, async () => {
      const reports = await standin.reports({ channel: frame.channel });
      assert.ok(reports.length >= 2);
      for (const report of reports) {
        assert.equal(report.host, frame.host);
        assert.equal(report.inFrame, frame.inFrame);
        assert.equal(report.originHeader, frame.origin());
      }
    });
  }

  test('without the page API a call fails with its reason, and probes see the real page', async () => {
    const [invoke] = await standin.reports({ channel: 'foreign-frame', op: 'invoke' });
    assert.equal(invoke.ok, false);
    assert.match(invoke.error.message, /__DIDI__ is not defined/);
    const [probe] = await standin.reports({ channel: 'foreign-frame', op: 'probe' });
    assert.equal(probe.value.origin, standin.origins.foreign);
    assert.match(probe.value.userAgent, /AppleWebKit/);
    assert.equal(probe.value.didi, null);
    const [sandboxed] = await standin.reports({ channel: 'sandboxed-frame', op: 'report' });
    assert.equal(sandboxed.value, 'from a sandbox');
  });

  test('the harness finds the browser window and sees it painted', async () => {
    const windows = await x.listWindows({ all: true });
    const browser = windows.find((w) => w.viewable && w.wmClass?.includes('MiniBrowser'));
    assert.ok(browser, JSON.stringify(windows));
    assert.ok(browser.width > 100 && browser.height > 100);
    const shot = await x.screenshot(browser, 'minibrowser.png');
    const { width, height } = await imageStats(shot);
    assert.deepEqual([width, height], [browser.width, browser.height]);
    // The first paint may follow the page's load by a frame or two.
    await waitFor(async () => !(await isBlank(await x.screenshot(browser, 'minibrowser.png'))), {
      timeoutMs: 10000,
      what: 'a painted browser window',
    });
  });
});
