// Reads a crash-report envelope the way the tunnel's far end would, but keeps every deviation from the
// wire form as a named problem, so a test can insist on a well-formed envelope instead of a lenient parse.

const NEWLINE = 0x0a;

function parseJsonLine(bytes) {
  const text = bytes.toString('utf8');
  try {
    return { text, value: JSON.parse(text) };
  } catch {
    return { text, value: undefined };
  }
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function readLine(buf, pos) {
  const end = buf.indexOf(NEWLINE, pos);
  if (end < 0) return { bytes: buf.subarray(pos), next: buf.length, terminated: false };
  return { bytes: buf.subarray(pos, end), next: end + 1, terminated: true };
}

function parsePayload(bytes) {
  const text = bytes.toString('utf8');
  try {
    return { payload: JSON.parse(text), payloadText: text };
  } catch {
    return { payload: null, payloadText: text };
  }
}

function readItem(buf, pos, problems, index) {
  const headerLine = readLine(buf, pos);
  const header = parseJsonLine(headerLine.bytes);
  if (!isPlainObject(header.value)) {
    problems.push(`item ${index}: header is not a JSON object`);
    return { item: { header: null, headerText: header.text, payload: null, payloadText: '' }, next: buf.length };
  }
  if (!headerLine.terminated) problems.push(`item ${index}: header has no line break`);
  let next = headerLine.next;
  let payloadBytes;
  const { length } = header.value;
  if (Number.isInteger(length) && length >= 0) {
    if (next + length > buf.length) problems.push(`item ${index}: length ${length} runs past the body`);
    payloadBytes = buf.subarray(next, Math.min(next + length, buf.length));
    next += payloadBytes.length;
    if (next < buf.length) {
      if (buf[next] === NEWLINE) next += 1;
      else problems.push(`item ${index}: payload is not followed by a line break`);
    } else if (next === buf.length && payloadBytes.length === length) {
      problems.push(`item ${index}: no line break after the payload`);
    }
  } else {
    if (length !== undefined) problems.push(`item ${index}: length is not a non-negative integer`);
    else problems.push(`item ${index}: header has no length`);
    const line = readLine(buf, next);
    payloadBytes = line.bytes;
    next = line.next;
  }
  return { item: { header: header.value, headerText: header.text, ...parsePayload(payloadBytes) }, next };
}

/**
 * Splits an envelope body into its header, its items and the list of ways it strays from the wire form
 * (empty for a well-formed envelope).
 * @param {Buffer} buf
 */
export function parseEnvelope(buf) {
  const problems = [];
  if (buf.length === 0) return { header: null, items: [], problems: ['empty body'] };
  const first = readLine(buf, 0);
  const header = parseJsonLine(first.bytes);
  if (!isPlainObject(header.value)) problems.push('envelope header is not a JSON object');
  if (!first.terminated) problems.push('envelope header has no line break');
  const items = [];
  let pos = first.next;
  while (pos < buf.length) {
    const { item, next } = readItem(buf, pos, problems, items.length);
    items.push(item);
    pos = next;
  }
  if (items.length === 0) problems.push('envelope has no items');
  return { header: isPlainObject(header.value) ? header.value : null, headerText: header.text, items, problems };
}

/** Builds an envelope body in the wire form; the self-test and the app's tests use it as a reference. */
export function buildEnvelope(header, items) {
  const parts = [Buffer.from(`${JSON.stringify(header)}\n`)];
  for (const { type, payload } of items) {
    const body = Buffer.from(typeof payload === 'string' ? payload : JSON.stringify(payload));
    parts.push(Buffer.from(`${JSON.stringify({ type, length: body.length })}\n`), body, Buffer.from('\n'));
  }
  return Buffer.concat(parts);
}
