// The windows of a display as xwininfo and xprop print them, one process per window: how the
// harness read windows before it spoke the protocol itself. Its self-test holds the harness's
// objects against these, and the window-listing bench measures the two against each other.
import { run } from './process.mjs';

const PROPERTIES = ['WM_WINDOW_ROLE', 'WM_NAME', '_NET_WM_NAME', 'WM_CLASS', '_NET_WM_PID', '_GTK_THEME_VARIANT', '_NET_WM_STATE', 'WM_STATE', 'WM_TRANSIENT_FOR'];

// A UTF-8 locale: xprop prints UTF8_STRING values as they are rather than as escapes.
const env = (display) => ({ ...process.env, DISPLAY: display, LC_ALL: 'C.UTF-8' });

/** The ids that `xwininfo -root -tree` prints one and two levels below the root, in its order. */
export async function toolTree(display) {
  const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: env(display) });
  // It indents the root's children by 5 spaces, theirs by 8.
  return [...stdout.matchAll(/^( +)(0x[0-9a-f]+) /gm)].filter((m) => m[1].length <= 8).map((m) => m[2]);
}

/** xprop's texts for PROPERTIES by name, those it did not find left out. */
async function toolProps(display, id) {
  const { stdout } = await run('xprop', ['-id', id, '-notype', ...PROPERTIES], { env: env(display) });
  const props = {};
  const lines = stdout.split('\n');
  for (let i = 0; i < lines.length; i += 1) {
    // "NAME = value", "NAME: window id # 0x…", or "NAME:" and an indented block (WM_STATE).
    const m = /^([A-Z_]+)(?: = (.*)|: (.+)|:)$/.exec(lines[i]);
    if (!m || m[3]?.trim().endsWith('not found.')) continue;
    if (m[2] !== undefined || m[3] !== undefined) {
      props[m[1]] = m[2] ?? m[3];
      continue;
    }
    const body = [];
    while (i + 1 < lines.length && /^\s/.test(lines[i + 1])) body.push(lines[(i += 1)].trim());
    props[m[1]] = body.join('\n');
  }
  return props;
}

// xprop quotes text without escaping quotes inside it, and prints nothing for an empty text.
const quoted = (text) => (text?.length >= 2 && text.startsWith('"') && text.endsWith('"') ? text.slice(1, -1) : null);

/** One window as the harness describes windows, from `xprop -id` and `xwininfo -id`. */
export async function toolWindowInfo(display, id) {
  const [props, { stdout: info }] = await Promise.all([
    toolProps(display, id),
    run('xwininfo', ['-id', id], { env: env(display) }),
  ]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const mapState = /Map State: (\w+)/.exec(info)[1];
  return {
    id,
    xid: Number.parseInt(id, 16),
    label: quoted(props.WM_WINDOW_ROLE),
    title: quoted(props._NET_WM_NAME) ?? quoted(props.WM_NAME),
    wmClass: props.WM_CLASS === undefined ? null : (quoted(props.WM_CLASS)?.split('", "') ?? []),
    pid: props._NET_WM_PID === undefined ? null : Number(props._NET_WM_PID),
    themeVariant: quoted(props._GTK_THEME_VARIANT),
    netWmState: props._NET_WM_STATE ? props._NET_WM_STATE.split(',').map((s) => s.trim()).filter(Boolean) : [],
    wmState: /window state: (\w+)/.exec(props.WM_STATE ?? '')?.[1] ?? null,
    transientFor: /(0x[0-9a-f]+)/.exec(props.WM_TRANSIENT_FOR ?? '')?.[1] ?? null,
    mapState,
    viewable: mapState === 'IsViewable',
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
  };
}

/** Every window one and two levels below the root, described, in xwininfo's order. */
export async function toolWindows(display) {
  const ids = await toolTree(display);
  return Promise.all(ids.map((id) => toolWindowInfo(display, id)));
}
