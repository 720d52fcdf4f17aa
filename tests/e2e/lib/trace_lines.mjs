// The program's trace lines on standard error (test builds; src/utils/trace_lines.hpp writes
// them), read in this one place. A parser turns a line of its kind into its fields and any other
// line into null; a pattern is for `waitForLine`, each field left out matching any value.

const escape = (text) => String(text).replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
const field = (value, any = '\\S+') => (value === undefined ? any : escape(value));

const CALL = /^=> call (\S+) (\S+) (.+) (admitted|refused)$/;
const NATIVE_LISTENER = /^=> native listener (.+)$/;
const LOAD_FAILURE = /^=> load failure (\S+) (.+)$/;
const STEP = /^=> step (\S+) (\S+) (\d+\.\d)$/;
const MENU = /^=> menu (\S+) (.+)$/;
const SCRIPT_FAILURE = /^=> script failure (\S+) (.*)$/;

/** { label, origin ('' for a page without one), command, admitted } */
export function parseCall(text) {
  const m = CALL.exec(text);
  return m && { label: m[1], origin: m[2] === '-' ? '' : m[2], command: m[3], admitted: m[4] === 'admitted' };
}

/** { event } */
export function parseNativeListener(text) {
  const m = NATIVE_LISTENER.exec(text);
  return m && { event: m[1] };
}

/** { label, url } with url null when the page went away instead of failing to load */
export function parseLoadFailure(text) {
  const m = LOAD_FAILURE.exec(text);
  return m && { label: m[1], url: m[2] === 'gone' ? null : m[2] };
}

/** { label, step, ms } with ms the wall clock in milliseconds */
export function parseStep(text) {
  const m = STEP.exec(text);
  return m && { label: m[1], step: m[2], ms: Number(m[3]) };
}

/** Whether `text` is the step line of window `label` reaching `step`. */
export function isStep(text, label, step) {
  const parsed = parseStep(text);
  return !!parsed && parsed.label === label && parsed.step === step;
}

/** { label, menu } with menu the window's menu as JSON, or null when it has none */
export function parseMenu(text) {
  const m = MENU.exec(text);
  return m && { label: m[1], menu: JSON.parse(m[2]) };
}

/** { label, message } of a script that Window::run_script ran and that failed */
export function parseScriptFailure(text) {
  const m = SCRIPT_FAILURE.exec(text);
  return m && { label: m[1], message: m[2] };
}

/** The parsed lines of one kind among `lines`, in order. */
export const traces = (lines, parse) => lines.map(parse).filter(Boolean);

const hasFields = (call, fields) => Object.entries(fields).every(([name, value]) => value === undefined || call[name] === value);

/** Whether `text` is a call line with each of `fields` (parseCall's) that is given. */
export function isCall(text, fields = {}) {
  const call = parseCall(text);
  return !!call && hasFields(call, fields);
}

/** The labels of the windows that made a call with `fields` among `lines`. */
export const callers = (lines, fields = {}) =>
  new Set(traces(lines, parseCall).filter((c) => hasFields(c, fields)).map((c) => c.label));

/** The menu of window `label` in its last menu line among `lines`; null before any. */
export function lastMenu(lines, label) {
  const dumps = traces(lines, parseMenu).filter((t) => t.label === label);
  return dumps.length ? dumps[dumps.length - 1].menu : null;
}

/** A call line; `admitted` true or false, or left out for either. */
export function callPattern({ label, origin, command, admitted } = {}) {
  const verdict = admitted === undefined ? '(?:admitted|refused)' : admitted ? 'admitted' : 'refused';
  return new RegExp(`^=> call ${field(label)} ${field(origin === '' ? '-' : origin)} ${field(command, '.+')} ${verdict}$`);
}

/** A load failure line; `url` null for a page that went away. */
export function loadFailurePattern({ label, url } = {}) {
  return new RegExp(`^=> load failure ${field(label)} ${url === null ? 'gone' : field(url, '.+')}$`);
}
