// A very small X11 protocol client over the display's Unix socket. The harness needs two things that
// the installed tools cannot do: ask a window to close the way a window manager does (a WM_DELETE_WINDOW
// client message, which `xdotool windowclose` does not send: it destroys the window), and, for its own
// self-test, make plain windows with known properties and colours.
import net from 'node:net';

const REPLY_TIMEOUT_MS = 15000;

const REPLY = 1;
const ERROR = 0;
const CLIENT_MESSAGE = 33;
const SEND_EVENT_BIT = 0x80;

export const ATOM = { CARDINAL: 6, STRING: 31, WINDOW: 33, WM_NAME: 39 };
export const EVENT_MASK = { KeyPress: 0x1, KeyRelease: 0x2, ButtonPress: 0x4, ButtonRelease: 0x8, FocusChange: 0x200000 };
export const EVENT = { KeyPress: 2, KeyRelease: 3, ButtonPress: 4, ButtonRelease: 5, FocusIn: 9, ClientMessage: 33 };

function pad4(n) {
  return (4 - (n % 4)) % 4;
}

/** Parses ":N" or ":N.S" (local displays only) and returns N. */
export function displayNumber(display) {
  const match = /^:(\d+)(?:\.\d+)?$/.exec(display ?? '');
  if (!match) throw new Error(`only local displays like ":5" are supported, not ${JSON.stringify(display)}`);
  return Number(match[1]);
}

function setupRequest() {
  const buf = Buffer.alloc(12);
  buf.write('l', 0, 'latin1'); // little-endian
  buf.writeUInt16LE(11, 2);
  buf.writeUInt16LE(0, 4);
  return buf;
}

function parseSetup(buf) {
  if (buf[0] !== 1) {
    const reasonLength = buf[1];
    throw new Error(`X server refused the connection: ${buf.subarray(8, 8 + reasonLength).toString('latin1')}`);
  }
  const vendorLength = buf.readUInt16LE(24);
  const formats = buf[29];
  const screen = 40 + vendorLength + pad4(vendorLength) + 8 * formats;
  return {
    idBase: buf.readUInt32LE(12),
    idMask: buf.readUInt32LE(16),
    root: buf.readUInt32LE(screen),
    whitePixel: buf.readUInt32LE(screen + 8),
    blackPixel: buf.readUInt32LE(screen + 12),
    width: buf.readUInt16LE(screen + 20),
    height: buf.readUInt16LE(screen + 22),
    rootDepth: buf[screen + 38],
  };
}

export class X11Client {
  static async connect(display, { timeoutMs = 5000 } = {}) {
    const socket = net.createConnection(`/tmp/.X11-unix/X${displayNumber(display)}`);
    const client = new X11Client(socket);
    await client.handshake(timeoutMs);
    return client;
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.seq = 0;
    this.pending = new Map();
    this.errors = [];
    this.events = [];
    this.eventWaiters = [];
    this.nextId = 0;
    this.atoms = new Map();
    this.atomNames = new Map();
    this.closed = false;
  }

  handshake(timeoutMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.socket.destroy();
        reject(new Error('X server did not answer the connection setup'));
      }, timeoutMs);
      const fail = (error) => {
        clearTimeout(timer);
        reject(error);
      };
      this.socket.once('error', fail);
      this.socket.write(setupRequest());
      const onData = (chunk) => {
        this.buffer = Buffer.concat([this.buffer, chunk]);
        if (this.buffer.length < 8) return;
        const total = 8 + 4 * this.buffer.readUInt16LE(6);
        if (this.buffer.length < total) return;
        this.socket.off('data', onData);
        this.socket.off('error', fail);
        clearTimeout(timer);
        try {
          this.setup = parseSetup(this.buffer.subarray(0, total));
        } catch (error) {
          this.socket.destroy();
          reject(error);
          return;
        }
        this.buffer = this.buffer.subarray(total);
        this.socket.on('data', (more) => this.receive(more));
        this.socket.on('error', () => {});
        this.socket.on('close', () => {
          this.closed = true;
          this.failPending(new Error('X connection closed'));
        });
        resolve();
      };
      this.socket.on('data', onData);
    });
  }

  failPending(error) {
    for (const { reject } of this.pending.values()) reject(error);
    this.pending.clear();
  }

  receive(chunk) {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    while (this.buffer.length >= 32) {
      const kind = this.buffer[0];
      const total = kind === REPLY ? 32 + 4 * this.buffer.readUInt32LE(4) : 32;
      if (this.buffer.length < total) return;
      const packet = this.buffer.subarray(0, total);
      this.buffer = this.buffer.subarray(total);
      this.dispatch(kind, Buffer.from(packet));
    }
  }

  dispatch(kind, packet) {
    const seq = packet.readUInt16LE(2);
    if (kind === REPLY || kind === ERROR) {
      const waiter = this.pending.get(seq);
      if (kind === ERROR) {
        const error = { code: packet[1], seq, value: packet.readUInt32LE(4), major: packet[10] };
        if (!waiter?.quiet) this.errors.push(error);
        if (waiter) {
          this.pending.delete(seq);
          waiter.reject(new Error(`X error ${error.code} for request ${error.major}`));
        }
      } else if (waiter) {
        this.pending.delete(seq);
        waiter.resolve(packet);
      }
      return;
    }
    const event = { code: kind & ~SEND_EVENT_BIT, sent: (kind & SEND_EVENT_BIT) !== 0, raw: packet };
    if (event.code >= EVENT.KeyPress && event.code <= EVENT.ButtonRelease) {
      event.detail = packet[1]; // keycode or button
      event.window = packet.readUInt32LE(12);
    }
    if (event.code === CLIENT_MESSAGE) {
      event.format = packet[1];
      event.window = packet.readUInt32LE(4);
      event.type = packet.readUInt32LE(8);
      event.data32 = [0, 1, 2, 3, 4].map((i) => packet.readUInt32LE(12 + 4 * i));
    }
    this.events.push(event);
    for (const waiter of [...this.eventWaiters]) waiter(event);
  }

  /**
   * Sends one request. reply: resolve with its reply (reject on its X error). quiet: an error that
   * answers it only fails its promise and is not counted by sync() (a reader that expects windows to
   * vanish under it must not fail someone else's check).
   */
  request(opcode, data, byte1 = 0, { reply = false, quiet = false } = {}) {
    const body = Buffer.concat([data, Buffer.alloc(pad4(data.length))]);
    const head = Buffer.alloc(4);
    head[0] = opcode;
    head[1] = byte1;
    head.writeUInt16LE(1 + body.length / 4, 2);
    if (this.closed) return reply ? Promise.reject(new Error('X connection closed')) : undefined;
    this.seq = (this.seq + 1) & 0xffff;
    const seq = this.seq;
    this.socket.write(Buffer.concat([head, body]));
    if (!reply) return undefined;
    // A server that stops answering (held by a grab, or gone) fails the request instead of
    // leaving the test waiting without end.
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(seq);
        reject(new Error(`X request ${opcode} got no reply within ${REPLY_TIMEOUT_MS} ms`));
      }, REPLY_TIMEOUT_MS);
      const settle = (fn) => (value) => {
        clearTimeout(timer);
        fn(value);
      };
      this.pending.set(seq, { resolve: settle(resolve), reject: settle(reject), quiet });
    });
  }

  /** Waits until the server has handled everything sent so far; fails if any of it caused an X error. */
  async sync() {
    const before = this.errors.length;
    await this.inputFocus(); // any request with a reply does
    const fresh = this.errors.slice(before);
    if (fresh.length > 0) throw new Error(`X errors: ${JSON.stringify(fresh)}`);
  }

  async atom(name) {
    if (this.atoms.has(name)) return this.atoms.get(name);
    const text = Buffer.from(name, 'latin1');
    const data = Buffer.alloc(4);
    data.writeUInt16LE(text.length, 0);
    const reply = await this.request(16, Buffer.concat([data, text]), 0, { reply: true }); // InternAtom
    const atom = reply.readUInt32LE(8);
    this.atoms.set(name, atom);
    return atom;
  }

  // ---- reading windows: each of these fails only its own promise on an X error (BadWindow for a
  // window that went away), so a reader can send many at once and keep what comes back ----

  query(opcode, data) {
    return this.request(opcode, data, 0, { reply: true, quiet: true });
  }

  windowQuery(opcode, window) {
    const data = Buffer.alloc(4);
    data.writeUInt32LE(window, 0);
    return this.query(opcode, data);
  }

  /** { root, parent, children } with the children from the bottom of the stack to the top. */
  async queryTree(window) {
    const reply = await this.windowQuery(15, window);
    const count = reply.readUInt16LE(16);
    const children = Array.from({ length: count }, (_, i) => reply.readUInt32LE(32 + 4 * i));
    return { root: reply.readUInt32LE(8), parent: reply.readUInt32LE(12), children };
  }

  /** { type, format, value (the bytes) } of a property of any type; null when the window has none. */
  async getProperty(window, property, { longLength = 65536 } = {}) {
    const data = Buffer.alloc(20);
    data.writeUInt32LE(window, 0);
    data.writeUInt32LE(property, 4);
    data.writeUInt32LE(0, 8); // AnyPropertyType
    data.writeUInt32LE(0, 12);
    data.writeUInt32LE(longLength, 16);
    const reply = await this.query(20, data); // GetProperty, delete: no
    const type = reply.readUInt32LE(8);
    if (type === 0) return null;
    const format = reply[1];
    const bytes = reply.readUInt32LE(16) * (format / 8);
    return { type, format, value: reply.subarray(32, 32 + bytes) };
  }

  /** The name of an atom, asked of the server once per atom. */
  async atomName(atom) {
    if (!this.atomNames.has(atom)) {
      const data = Buffer.alloc(4);
      data.writeUInt32LE(atom, 0);
      const asked = this.query(17, data).then((reply) => reply.toString('latin1', 32, 32 + reply.readUInt16LE(8)));
      this.atomNames.set(atom, asked);
      asked.catch(() => this.atomNames.delete(atom));
    }
    return this.atomNames.get(atom);
  }

  /** { mapState: 0 unmapped, 1 unviewable, 2 viewable, overrideRedirect }. */
  async windowAttributes(window) {
    const reply = await this.windowQuery(3, window);
    return { mapState: reply[26], overrideRedirect: reply[27] === 1 };
  }

  /** { x, y, width, height, borderWidth } relative to the parent. */
  async geometry(window) {
    const reply = await this.windowQuery(14, window);
    return {
      x: reply.readInt16LE(12),
      y: reply.readInt16LE(14),
      width: reply.readUInt16LE(16),
      height: reply.readUInt16LE(18),
      borderWidth: reply.readUInt16LE(20),
    };
  }

  /**
   * The pixels of a part of a viewable window as the screen shows them (GetImage, ZPixmap):
   * { width, height, at(x, y) -> { r, g, b } } for a 24- or 32-bit window; rejects for a window
   * that is not viewable.
   */
  async image(window, { x = 0, y = 0, width, height }) {
    const data = Buffer.alloc(16);
    data.writeUInt32LE(window, 0);
    data.writeInt16LE(x, 4);
    data.writeInt16LE(y, 6);
    data.writeUInt16LE(width, 8);
    data.writeUInt16LE(height, 10);
    data.writeUInt32LE(0xffffffff, 12);
    const reply = await this.request(73, data, 2, { reply: true, quiet: true });
    const pixels = reply.subarray(32);
    const stride = pixels.length / height;
    return {
      width,
      height,
      at: (px, py) => {
        const at = py * stride + px * 4;
        return { r: pixels[at + 2], g: pixels[at + 1], b: pixels[at] };
      },
    };
  }

  /** Where (x, y) of `window` lies in `target`'s coordinates: { x, y }. */
  async translateCoordinates(window, target, x = 0, y = 0) {
    const data = Buffer.alloc(12);
    data.writeUInt32LE(window, 0);
    data.writeUInt32LE(target, 4);
    data.writeInt16LE(x, 8);
    data.writeInt16LE(y, 10);
    const reply = await this.query(40, data);
    return { x: reply.readInt16LE(12), y: reply.readInt16LE(14) };
  }

  /** Where the pointer is on the screen: { x, y }. */
  /** The window that holds the input focus (0 for none, 1 for PointerRoot). */
  async inputFocus() {
    const reply = await this.request(43, Buffer.alloc(0), 0, { reply: true }); // GetInputFocus
    return reply.readUInt32LE(8);
  }

  async queryPointer() {
    const reply = await this.windowQuery(38, this.setup.root);
    return { x: reply.readInt16LE(16), y: reply.readInt16LE(18) };
  }

  /** Runs `send` with the socket corked, so the requests it makes leave in one write. */
  batch(send) {
    this.socket.cork();
    try {
      return send();
    } finally {
      this.socket.uncork();
    }
  }

  allocateId() {
    const { idBase, idMask } = this.setup;
    const step = idMask & -idMask;
    this.nextId += 1;
    return idBase | ((this.nextId * step) & idMask);
  }

  /**
   * Creates a plain window (top-level, or inside `parent`) filled with `background` (0xRRGGBB on a
   * 24-bit screen) that reports the events of `eventMask` (see EVENT_MASK) to this client.
   */
  createWindow({ x = 0, y = 0, width = 100, height = 100, background = 0xffffff, eventMask = 0, parent, borderWidth = 0 }) {
    const id = this.allocateId();
    const data = Buffer.alloc(36);
    data.writeUInt32LE(id, 0);
    data.writeUInt32LE(parent ?? this.setup.root, 4);
    data.writeInt16LE(x, 8);
    data.writeInt16LE(y, 10);
    data.writeUInt16LE(width, 12);
    data.writeUInt16LE(height, 14);
    data.writeUInt16LE(borderWidth, 16);
    data.writeUInt16LE(1, 18); // InputOutput
    data.writeUInt32LE(0, 20); // visual: CopyFromParent
    data.writeUInt32LE(0x2 | 0x800, 24); // value mask: background-pixel, event-mask
    data.writeUInt32LE(background, 28);
    data.writeUInt32LE(eventMask, 32);
    this.request(1, data, 0); // CreateWindow, depth CopyFromParent
    return id;
  }

  setProperty(window, property, type, value, format = 8) {
    const items = format === 32 ? value : Buffer.from(value, 'utf8');
    const bytes = format === 32 ? Buffer.alloc(4 * items.length) : items;
    if (format === 32) items.forEach((v, i) => bytes.writeUInt32LE(v >>> 0, 4 * i));
    const head = Buffer.alloc(20);
    head.writeUInt32LE(window, 0);
    head.writeUInt32LE(property, 4);
    head.writeUInt32LE(type, 8);
    head[12] = format;
    head.writeUInt32LE(format === 32 ? items.length : bytes.length, 16);
    this.request(18, Buffer.concat([head, bytes]), 0); // ChangeProperty, mode Replace
  }

  async setTextProperty(window, name, text, typeName = 'STRING') {
    const [property, type] = [await this.atom(name), await this.atom(typeName)];
    this.setProperty(window, property, type, text, 8);
  }

  windowRequest(opcode, window) {
    const data = Buffer.alloc(4);
    data.writeUInt32LE(window, 0);
    this.request(opcode, data, 0);
  }

  map(window) {
    this.windowRequest(8, window);
  }

  unmap(window) {
    this.windowRequest(10, window);
  }

  destroy(window) {
    this.windowRequest(4, window);
  }

  /** Asks the window's owner to close it, as a window manager does for the close button. */
  async requestClose(window) {
    const [protocols, deleteWindow] = [await this.atom('WM_PROTOCOLS'), await this.atom('WM_DELETE_WINDOW')];
    const data = Buffer.alloc(40);
    data.writeUInt32LE(window, 0);
    data.writeUInt32LE(0, 4); // empty event mask: the event goes to the window's creator
    data[8] = CLIENT_MESSAGE;
    data[9] = 32;
    data.writeUInt32LE(window, 12);
    data.writeUInt32LE(protocols, 16);
    data.writeUInt32LE(deleteWindow, 20);
    data.writeUInt32LE(0, 24); // CurrentTime
    this.request(25, data, 0); // SendEvent, no propagation
    await this.sync();
  }

  /**
   * Sends a 32-bit client message about `window` to `destination` (SendEvent, no propagation),
   * selected by `eventMask`: to the root window with the substructure masks, it goes to the window
   * manager.
   */
  async sendClientMessage(destination, window, typeName, data32, eventMask) {
    const type = await this.atom(typeName);
    const data = Buffer.alloc(40);
    data.writeUInt32LE(destination, 0);
    data.writeUInt32LE(eventMask, 4);
    data[8] = CLIENT_MESSAGE;
    data[9] = 32;
    data.writeUInt32LE(window, 12);
    data.writeUInt32LE(type, 16);
    data32.slice(0, 5).forEach((v, i) => data.writeUInt32LE(v >>> 0, 20 + 4 * i));
    this.request(25, data, 0); // SendEvent
    await this.sync();
  }

  /** Resolves with the first event (already received or coming) that `test` accepts. */
  waitForEvent(test, timeoutMs = 5000) {
    const seen = this.events.find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = (event) => {
        if (!test(event)) return;
        clearTimeout(timer);
        this.eventWaiters = this.eventWaiters.filter((w) => w !== waiter);
        resolve(event);
      };
      const timer = setTimeout(() => {
        this.eventWaiters = this.eventWaiters.filter((w) => w !== waiter);
        reject(new Error(`no matching X event within ${timeoutMs} ms`));
      }, timeoutMs);
      this.eventWaiters.push(waiter);
    });
  }

  close() {
    this.socket.end();
    this.socket.destroy();
  }
}
