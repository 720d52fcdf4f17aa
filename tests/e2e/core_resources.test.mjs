// Resources that the service page in "main" makes: a page menu becomes main's menu bar and its
// accelerator reaches the page, pictures round trip, a page tray comes and goes, the window
// reports its real page area, and a new document drops it all; a foreign frame gets none of it.
import assert from 'node:assert/strict';
import { deflateSync } from 'node:zlib';
import { after, before, test } from 'node:test';

import { BINARY, cleanup, launchApp, startStandin, startXvfb, waitFor } from './lib/harness.mjs';
import { parseMenu, traces } from './lib/trace_lines.mjs';

let x;
let standin;
let app;
let page = '/login';
before(async () => {
  x = await startXvfb();
  standin = await startStandin();
  app = await launchApp({ binary: BINARY, display: x.display });
  await standin.waitForReports({ kind: 'ready', channel: '/login' }, { count: 1, timeoutMs: 30000 });
  await x.waitForWindow('main', { pid: app.pid, timeoutMs: 30000 });
});
after(cleanup);

// Runs steps in the service page, one after the other, and answers their reports by id.
let batch = 0;
async function run(steps) {
  batch += 1;
  const prefix = `b${batch}-`;
  const tagged = steps.map((step) => ({ ...step, id: prefix + step.id }));
  await standin.queue(page, tagged);
  await standin.waitForReports({ channel: page, kind: 'result', id: tagged.at(-1).id }, { timeoutMs: 20000 });
  const byId = {};
  for (const r of await standin.reports({ channel: page, kind: 'result' }))
    if (r.id?.startsWith(prefix)) byId[r.id.slice(prefix.length)] = r;
  return byId;
}

function value(report) {
  assert.equal(report.ok, true, JSON.stringify(report));
  return report.value;
}

function menuDumps() {
  return traces(app.stderrLines(), parseMenu).filter((t) => t.label === 'main').map((t) => t.menu);
}

// A PNG of RGBA pixels, rows unfiltered.
function png(width, height, rgba) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) rows.push(Buffer.from([0]), Buffer.from(rgba.slice(y * width * 4, (y + 1) * width * 4)));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

let menuRid;
test('a page menu becomes the window menu and its accelerator reaches the page', async () => {
  const made = await run([
    {
      id: 'menu',
      eval: `(async () => {
        const api = window.__DIDI__;
        window.__clicks = [];
        const clicks = new api.core.Channel((id) => window.__clicks.push(id));
        const [rid] = await api.core.invoke('plugin:menu|new', { kind: 'Menu', handler: clicks, options: { items: [
          { id: 'page', text: 'Page', items: [
            { id: 'hello', text: 'Hello' },
            { item: 'Separator' },
            { id: 'wrap', text: 'Wrap', checked: false, accelerator: 'Ctrl+Shift+Y' },
          ] },
        ] } });
        await api.core.invoke('plugin:menu|set_as_window_menu', { rid, window: 'main' });
        return rid;
      })()`,
    },
  ]);
  menuRid = value(made.menu);
  const shown = await waitFor(() => menuDumps().find((m) => m.items[0]?.text === 'Page'), { timeoutMs: 10000, what: 'the page menu dump' });
  assert.deepEqual(shown.items[0].items.map((i) => [i.type, i.id ?? null]), [['item', 'hello'], ['separator', null], ['check', 'wrap']]);
  assert.equal(shown.items[0].items[2].accelerator, 'Control+Shift+y');

  const main = await x.findWindow('main', { pid: app.pid });
  const pageClicks = async () => (await run([{ id: 'c', eval: 'window.__clicks' }])).c.value ?? [];
  // The keys go to the window that holds the focus; on a loaded machine main may not hold it yet
  // when they go (the program is still showing it), so they are sent again until one arrives.
  let clicks = [];
  for (let attempt = 0; attempt < 3 && clicks.length === 0; attempt += 1) {
    await x.focusWindow(main.id);
    await x.key('ctrl+shift+y');
    clicks = await waitFor(async () => {
      const now = await pageClicks();
      return now.length ? now : null;
    }, { timeoutMs: 5000, what: 'the click in the page' }).catch(() => []);
  }
  const items = await run([{ id: 'items', invoke: 'plugin:menu|items', args: { rid: menuRid } }]);
  const [submenu] = value(items.items);
  const inner = await run([{ id: 'inner', invoke: 'plugin:menu|items', args: { rid: submenu[0], kind: 'Submenu' } }]);
  const check = value(inner.inner)[2];
  // A key of an earlier attempt may still be on its way: the clicks and the check item are read
  // together until they agree (each click toggles the item), then judged.
  let checked;
  const readBoth = async () => {
    const both = await run([
      { id: 'clicks', eval: 'window.__clicks' },
      { id: 'checked', invoke: 'plugin:menu|is_checked', args: { rid: check[0] } },
    ]);
    clicks = both.clicks.value ?? [];
    checked = value(both.checked);
    return clicks.length > 0 && checked === (clicks.length % 2 === 1);
  };
  await waitFor(readBoth, { timeoutMs: 10000, what: 'the clicks and the check item agreeing' }).catch(() => {});
  assert.ok(clicks.length > 0 && clicks.every((id) => id === 'wrap'), JSON.stringify(clicks));
  assert.equal(checked, clicks.length % 2 === 1, 'each accelerator toggled the check item');
});

test('pictures round trip, from RGBA and from PNG bytes; from_path is refused', async () => {
  const pixels = [255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40];
  const r = await run([
    { id: 'new', invoke: 'plugin:image|new', args: { rgba: pixels, width: 2, height: 2 } },
    { id: 'decoded', invoke: 'plugin:image|from_bytes', args: { bytes: png(2, 2, pixels).toString('base64') } },
    { id: 'bad', invoke: 'plugin:image|from_bytes', args: { bytes: [1, 2, 3, 4] } },
    { id: 'path', invoke: 'plugin:image|from_path', args: { path: '/etc/hostname' } },
  ]);
  for (const id of ['new', 'decoded']) {
    const rid = value(r[id]);
    const back = await run([
      { id: 'size', invoke: 'plugin:image|size', args: { rid } },
      { id: 'rgba', invoke: 'plugin:image|rgba', args: { rid } },
    ]);
    assert.deepEqual(value(back.size), { width: 2, height: 2 }, id);
    assert.deepEqual(value(back.rgba), pixels, id);
  }
  assert.equal(r.bad.ok, false);
  assert.equal(r.path.ok, false);
  assert.match(JSON.stringify(r.path.error), /from_path is refused/);
});

test('a page tray is made, found by id and removed', async () => {
  const r = await run([
    { id: 'icon', invoke: 'plugin:image|new', args: { rgba: [0, 0, 0, 255], width: 1, height: 1 } },
  ]);
  const t = await run([
    { id: 'new', invoke: 'plugin:tray|new', args: { options: { id: 'e2e-tray', tooltip: 'Tip', icon: value(r.icon), menu: menuRid } } },
    { id: 'found', invoke: 'plugin:tray|get_by_id', args: { id: 'e2e-tray' } },
    { id: 'template', invoke: 'plugin:tray|set_icon_as_template', args: { rid: 0, asTemplate: true } },
    { id: 'remove', invoke: 'plugin:tray|remove_by_id', args: { id: 'e2e-tray' } },
    { id: 'gone', invoke: 'plugin:tray|get_by_id', args: { id: 'e2e-tray' } },
  ]);
  const [rid, id] = value(t.new);
  assert.equal(id, 'e2e-tray');
  assert.equal(value(t.found), rid);
  assert.equal(t.template.ok, false, 'rid 0 is no tray');
  assert.equal(value(t.remove), null);
  assert.equal(value(t.gone), null);
});

test('window commands answer the real window', async () => {
  const r = await run([
    { id: 'outer', invoke: 'plugin:window|outer_size', args: {} },
    { id: 'inner', invoke: 'plugin:window|inner_size', args: {} },
    { id: 'outerAt', invoke: 'plugin:window|outer_position', args: {} },
    { id: 'innerAt', invoke: 'plugin:window|inner_position', args: {} },
    { id: 'all', invoke: 'plugin:window|get_all_windows', args: {} },
    { id: 'resizable', invoke: 'plugin:window|is_resizable', args: { label: 'welcome' } },
    { id: 'theme', invoke: 'plugin:window|theme', args: {} },
    { id: 'cursor', invoke: 'plugin:window|cursor_position', args: {} },
    { id: 'at', invoke: 'plugin:window|monitor_from_point', args: { x: 10, y: 10 } },
    { id: 'nowhere', invoke: 'plugin:window|monitor_from_point', args: { x: -5000, y: 10 } },
    { id: 'drag', invoke: 'plugin:window|start_dragging', args: {} },
  ]);
  const outer = value(r.outer);
  const inner = value(r.inner);
  assert.equal(inner.width, outer.width);
  assert.ok(inner.height > 0 && inner.height < outer.height, `the menu bar is above the page: ${JSON.stringify({ inner, outer })}`);
  assert.ok(value(r.innerAt).y > value(r.outerAt).y);
  assert.ok(value(r.all).includes('main') && value(r.all).includes('welcome'));
  assert.equal(value(r.resizable), false);
  assert.match(value(r.theme), /^(light|dark)$/);
  assert.equal(typeof value(r.cursor).x, 'number');
  assert.equal(value(r.at).position.x, 0);
  assert.equal(value(r.nowhere), null);
  assert.equal(r.drag.ok, false, 'no button is held');

  // Every granted window command has an answer (asked of the hidden welcome window, which none
  // of them changes).
  const granted = ['available_monitors', 'current_monitor', 'cursor_position', 'get_all_windows', 'inner_position',
    'inner_size', 'internal_toggle_maximize', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused',
    'is_fullscreen', 'is_maximizable', 'is_maximized', 'is_minimizable', 'is_minimized', 'is_resizable',
    'is_visible', 'monitor_from_point', 'outer_position', 'outer_size', 'primary_monitor', 'scale_factor', 'theme',
    'title', 'set_closable'];
  const answers = await run(granted.map((name) => ({ id: name, invoke: `plugin:window|${name}`, args: { label: 'welcome', x: 1, y: 1, value: true } })));
  for (const name of granted) assert.equal(answers[name].ok, true, `${name}: ${JSON.stringify(answers[name].error)}`);
  assert.equal(answers.is_maximized.value, false);
  assert.equal(answers.is_visible.value, false);
});

test('a foreign frame is refused; a new document drops the old one\'s resources', async () => {
  const steps = ['plugin:menu|new', 'plugin:image|new', 'plugin:tray|new', 'plugin:resources|close', 'plugin:window|inner_size']
    .map((cmd, i) => ({ id: `f${i}`, invoke: cmd, args: { kind: 'Menu', rid: menuRid, rgba: [0, 0, 0, 0], width: 1, height: 1 } }));
  const foreign = standin.driverUrl(steps, { host: 'foreign', channel: 'foreign-frame', poll: 0 });
  await standin.queue(page, [{ navigate: standin.frameHostUrl(foreign) }]);
  const reports = await standin.waitForReports({ channel: 'foreign-frame', kind: 'result' }, { count: steps.length, timeoutMs: 30000 });
  for (const report of reports) assert.equal(report.ok, false, JSON.stringify(report));

  page = '/frame-host.html';
  await standin.waitForReports({ kind: 'ready', channel: page }, { count: 1, timeoutMs: 20000 });
  const r = await run([{ id: 'close', invoke: 'plugin:resources|close', args: { rid: menuRid } }]);
  assert.equal(r.close.ok, false);
  assert.match(JSON.stringify(r.close.error), /not found/);
  // The window shows its own menu again.
  const last = await waitFor(() => {
    const dumps = menuDumps();
    return dumps.at(-1)?.items[0]?.id === 'history_back' ? dumps.at(-1) : null;
  }, { timeoutMs: 10000, what: 'the program menu back' });
  assert.ok(last);
});
