// The windows of a display read over one X connection of the harness's own, instead of an xwininfo
// and an xprop process per window on every poll: on a small machine running several test files at
// once those processes were much of the CPU the e2e run used. The requests of a listing go out
// together and their replies are awaited together, so a listing costs a few round trips.
//
// The objects match what xprop and xwininfo printed for the same windows (the harness read those
// before); the self-test compares the two.
import { run } from './process.mjs';
import { ATOM, X11Client } from './x11.mjs';

// ---- one connection per display ----

const connections = new Map(); // display text -> Promise<X11Client>

function forget(display, entry) {
  if (connections.get(display) === entry) connections.delete(display);
}

function connect(display) {
  const entry = X11Client.connect(display).then((client) => {
    // Listing must not keep a test process alive, nor outlive its X server.
    client.socket.unref();
    client.socket.on('close', () => forget(display, entry));
    return client;
  });
  entry.catch(() => forget(display, entry));
  connections.set(display, entry);
  return entry;
}

/** The reading connection to `display`, made on first use and made again once it has closed. */
export async function windowConnection(display) {
  const cached = connections.get(display);
  const client = cached && (await cached.catch(() => null));
  if (client && !client.closed) return client;
  if (cached) forget(display, cached);
  return connections.get(display) ?? connect(display);
}

/** Drops the connection to `display` (its X server is stopping; another may take its number). */
export function dropWindowConnection(display) {
  const entry = connections.get(display);
  if (!entry) return;
  connections.delete(display);
  entry.then((client) => client.close(), () => {});
}

// ---- properties ----

const PROPERTIES = [
  'WM_WINDOW_ROLE',
  'WM_NAME',
  '_NET_WM_NAME',
  'WM_CLASS',
  '_NET_WM_PID',
  '_GTK_THEME_VARIANT',
  '_NET_WM_STATE',
  'WM_STATE',
  'WM_TRANSIENT_FOR',
];

const WM_STATES = { 0: 'Withdrawn', 1: 'Normal', 3: 'Iconic' };
const ESC = 0x1b;

async function propertyAtoms(client) {
  const names = [...PROPERTIES, 'UTF8_STRING', 'COMPOUND_TEXT'];
  const atoms = await Promise.all(names.map((name) => client.atom(name)));
  return Object.fromEntries(names.map((name, i) => [name, atoms[i]]));
}

const hexId = (xid) => `0x${xid.toString(16)}`;

// The text of an 8-bit property as xprop prints it in a UTF-8 locale: STRING is Latin-1, and so
// is compound text without escape sequences. Compound text that switches character sets is left to
// xprop (undefined here); GTK names its windows in UTF8_STRING too, so that is rare. An empty text
// is no text: xprop prints nothing for it, not "".
function textOf(prop, atoms) {
  const items = itemsOf(prop, atoms);
  return items === undefined || items === null ? items : items.join('\0') || null;
}

// The NUL-separated items of an 8-bit property (WM_CLASS), its last NUL ending the last item.
function itemsOf(prop, atoms) {
  if (!prop || prop.format !== 8) return null;
  const bytes = prop.value.at(-1) === 0 ? prop.value.subarray(0, -1) : prop.value;
  if (prop.type === atoms.COMPOUND_TEXT && bytes.includes(ESC)) return undefined;
  if (bytes.length === 0) return [];
  return bytes.toString(prop.type === atoms.UTF8_STRING ? 'utf8' : 'latin1').split('\0');
}

function cards(prop) {
  if (!prop || prop.format !== 32) return [];
  return Array.from({ length: prop.value.length / 4 }, (_, i) => prop.value.readUInt32LE(4 * i));
}

async function xpropText(display, id, name) {
  const { stdout } = await run('xprop', ['-id', id, '-notype', name], {
    env: { ...process.env, DISPLAY: display, LC_ALL: 'C.UTF-8' },
  });
  const value = /^[A-Z_]+ = "(.*)"$/m.exec(stdout);
  return value ? value[1] : null;
}

/** The window's fields from its properties (`props` by name, null where absent). */
async function describe(client, display, xid, props, atoms) {
  const id = hexId(xid);
  const text = async (name) => {
    const value = textOf(props[name], atoms);
    return value === undefined ? xpropText(display, id, name) : value;
  };
  const [netName, wmName, role, theme, states] = await Promise.all([
    text('_NET_WM_NAME'),
    text('WM_NAME'),
    text('WM_WINDOW_ROLE'),
    text('_GTK_THEME_VARIANT'),
    Promise.all(cards(props._NET_WM_STATE).map((atom) => client.atomName(atom))),
  ]);
  const [pid] = cards(props._NET_WM_PID);
  const [state] = cards(props.WM_STATE);
  const [transient] = cards(props.WM_TRANSIENT_FOR);
  return {
    id,
    xid,
    label: role,
    title: netName ?? wmName,
    wmClass: props.WM_CLASS ? (itemsOf(props.WM_CLASS, atoms) ?? []) : null,
    pid: pid ?? null,
    themeVariant: theme,
    netWmState: states,
    wmState: WM_STATES[state] ?? null,
    transientFor: transient === undefined ? null : hexId(transient),
  };
}

// ---- requests, sent together ----

// Sends the property requests for every window at once; resolves with, per window, its properties
// by name, or null for a window that has gone.
function requestProperties(client, windows, atoms) {
  return client.batch(() =>
    windows.map((xid) => {
      const asked = PROPERTIES.map((name) => client.getProperty(xid, atoms[name]));
      return Promise.all(asked).then(
        (values) => Object.fromEntries(PROPERTIES.map((name, i) => [name, values[i]])),
        () => null,
      );
    }),
  );
}

const MAP_STATES = ['IsUnMapped', 'IsUnviewable', 'IsViewable'];

// Map state and absolute geometry as xwininfo reports them: the upper-left corner is that of the
// border, so the window's origin is moved out by the border width.
function requestPlacement(client, xid) {
  const root = client.setup.root;
  return Promise.all([client.windowAttributes(xid), client.geometry(xid), client.translateCoordinates(xid, root)]).then(
    ([attributes, geometry, origin]) => {
      const mapState = MAP_STATES[attributes.mapState] ?? null;
      return {
        mapState,
        viewable: mapState === 'IsViewable',
        x: origin.x - geometry.borderWidth,
        y: origin.y - geometry.borderWidth,
        width: geometry.width,
        height: geometry.height,
      };
    },
  );
}

function requestPlacements(client, windows) {
  return client.batch(() => windows.map((xid) => requestPlacement(client, xid).catch(() => null)));
}

// ---- the public readers ----

/** Everything the harness reads about one window; rejects when there is no such window. */
export async function readWindow(display, xid) {
  const client = await windowConnection(display);
  const atoms = await propertyAtoms(client);
  const [props] = requestProperties(client, [xid], atoms);
  const placement = requestPlacements(client, [xid])[0];
  const [found, where] = await Promise.all([props, placement]);
  if (!found || !where) throw new Error(`no window ${hexId(xid)} on ${display}`);
  return { ...(await describe(client, display, xid, found, atoms)), ...where };
}

// The children of each window (null for one that has gone), from the top of the stack down, the
// order xwininfo -tree prints them in.
function requestChildren(client, windows) {
  return client.batch(() =>
    windows.map((xid) => client.queryTree(xid).then((tree) => tree.children.reverse(), () => null)),
  );
}

/**
 * The root's children and their children (under a window manager, the clients inside its frames),
 * each parent before its own children, described from their properties; those `keep` accepts get
 * their map state and geometry too. Windows that go away meanwhile are left out.
 */
export async function readWindows(display, keep) {
  const client = await windowConnection(display);
  const atoms = await propertyAtoms(client);
  const top = (await client.queryTree(client.setup.root)).children.reverse();
  const [below, topProps] = await Promise.all([
    Promise.all(requestChildren(client, top)),
    Promise.all(requestProperties(client, top, atoms)),
  ]);
  const second = below.flatMap((children) => children ?? []);
  const secondProps = await Promise.all(requestProperties(client, second, atoms));
  const propsOf = new Map([...top.map((xid, i) => [xid, topProps[i]]), ...second.map((xid, i) => [xid, secondProps[i]])]);
  const present = top.flatMap((xid, i) => [xid, ...(below[i] ?? [])]).filter((xid) => propsOf.get(xid));
  const described = await Promise.all(
    present.map((xid) => describe(client, display, xid, propsOf.get(xid), atoms).catch(() => null)),
  );
  const wanted = described.filter((w) => w && keep(w));
  const placements = await Promise.all(requestPlacements(client, wanted.map((w) => w.xid)));
  // Every window "went away" when it was the connection that did.
  if (client.closed) throw new Error(`the X connection to ${display} closed while listing its windows`);
  return wanted.map((w, i) => placements[i] && { ...w, ...placements[i] }).filter(Boolean);
}

/** Whether a window manager has said it manages the screen (_NET_SUPPORTING_WM_CHECK on the root). */
export async function windowManagerRunning(display) {
  const client = await windowConnection(display);
  const check = await client.getProperty(client.setup.root, await client.atom('_NET_SUPPORTING_WM_CHECK'));
  return check !== null && check.format === 32 && check.value.length >= 4 && check.type === ATOM.WINDOW;
}

/** Where the pointer is on the screen: { x, y }. */
export async function pointerPosition(display) {
  return (await windowConnection(display)).queryPointer();
}

/** The window that holds the input focus (0: none, 1: the one under the pointer). */
export async function focusedWindow(display) {
  return (await windowConnection(display)).inputFocus();
}

/** Whether the input focus is on `xid` or on a window inside it. */
export async function holdsFocus(display, xid) {
  const client = await windowConnection(display);
  let focus = await client.inputFocus();
  for (let depth = 0; focus > 1 && depth < 16; depth += 1) {
    if (focus === xid) return true;
    if (focus === client.setup.root) return false;
    focus = (await client.queryTree(focus).catch(() => ({ parent: 0 }))).parent;
  }
  return false;
}

// The window's child of the root: under a window manager, the frame around it.
async function topOf(client, xid) {
  for (let at = xid, depth = 0; depth < 16; depth += 1) {
    const { parent } = await client.queryTree(at);
    if (parent === client.setup.root) return at;
    at = parent;
  }
  return xid;
}

/**
 * Watches a window of `display` from the moment it is on the screen above the window `above`
 * (viewable, and its frame stacked higher) for `forMs`: reads its pixels as often as the server
 * answers and hands each picture to `judge` ({ width, height, at } -> a label). Resolves with
 * [{ ms, label }, ...], ms counted from the first picture, which is the first the user could see.
 */
export async function watchFrames(display, window, { above: cover, forMs, timeoutMs = 30000, judge }) {
  const [xid, above] = [Number(window), Number(cover)];
  const client = await windowConnection(display);
  const deadline = Date.now() + timeoutMs;
  const onTop = async () => {
    if ((await client.windowAttributes(xid)).mapState !== 2) return false;
    const [mine, other, { children }] = await Promise.all([topOf(client, xid), topOf(client, above), client.queryTree(client.setup.root)]);
    return children.indexOf(mine) > children.indexOf(other);
  };
  while (!(await onTop().catch(() => false))) {
    if (Date.now() > deadline) throw new Error(`window ${hexId(xid)} not above ${hexId(above)} within ${timeoutMs} ms`);
    await new Promise((resolve) => setImmediate(resolve));
  }
  const { width, height } = await client.geometry(xid);
  const seen = Date.now();
  const frames = [];
  while (Date.now() - seen < forMs) {
    const picture = await client.image(xid, { width, height }).catch(() => null);
    if (!picture) break; // gone from the screen
    frames.push({ ms: Date.now() - seen, label: judge(picture) });
  }
  return frames;
}
