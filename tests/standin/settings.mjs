// Settings patches from the tests are checked key by key: a misspelt key or a value outside its range is
// refused, because silently ignoring it would let a test pass against the wrong scenario.
import { SCENARIOS, isPackageName } from './update.mjs';

const isInt = (v) => Number.isInteger(v);
const isStatus = (v) => isInt(v) && v >= 100 && v <= 599;
const isText = (v) => typeof v === 'string';
const orNull = (check) => (v) => v === null || check(v);
const oneOf = (...values) => (v) => values.includes(v);
const anyJson = () => true;

export const REACHABILITY = [false, true, 'refuse', 'reset', 'hang'];

// For each section: key -> [check, what a null does]. "clear" drops an override, "keep" stores the null.
const SCHEMA = {
  update: {
    scenario: [oneOf(...SCENARIOS)],
    version: [isText],
    notes: [orNull(isText), 'keep'],
    pub_date: [orNull(isText), 'keep'],
    package: [isPackageName],
    url: [orNull(isText), 'keep'],
    signature: [orNull(isText), 'keep'],
    form: [oneOf('platforms', 'flat')],
    platformKey: [orNull(isText), 'clear'],
    document: [anyJson, 'clear'],
    status: [orNull(isStatus), 'clear'],
  },
  updateType: {
    value: [orNull(isText), 'clear'],
    body: [orNull(isText), 'clear'],
    status: [isStatus],
  },
  history: {
    entries: [anyJson],
    body: [orNull(isText), 'clear'],
    status: [isStatus],
  },
  tunnel: { status: [isStatus] },
  packages: { mode: [oneOf('ok', 'error', 'truncate', 'hold', 'trickle')] },
  unreachable: {
    web: [oneOf(...REACHABILITY)],
    account: [oneOf(...REACHABILITY)],
    update: [oneOf(...REACHABILITY)],
    foreign: [oneOf(...REACHABILITY)],
    site: [oneOf(...REACHABILITY)],
  },
};

function isObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/** Lists what is wrong with a patch; an empty list means it can be applied. */
export function patchProblems(patch) {
  if (!isObject(patch)) return ['the settings patch must be a JSON object'];
  const problems = [];
  for (const [section, values] of Object.entries(patch)) {
    const schema = SCHEMA[section];
    if (!schema) {
      problems.push(`unknown section "${section}"`);
      continue;
    }
    if (!isObject(values)) {
      problems.push(`"${section}" must be an object`);
      continue;
    }
    for (const [key, value] of Object.entries(values)) {
      const rule = schema[key];
      if (!rule) problems.push(`unknown key "${section}.${key}"`);
      else if (value === null && rule[1] === undefined) problems.push(`"${section}.${key}" cannot be null`);
      else if (value !== null && !rule[0](value)) problems.push(`bad value for "${section}.${key}"`);
    }
  }
  return problems;
}

/** Applies a checked patch to the settings in place. */
export function applyPatch(settings, patch) {
  for (const [section, values] of Object.entries(patch)) {
    for (const [key, value] of Object.entries(values)) {
      if (value === null && SCHEMA[section][key][1] === 'clear') delete settings[section][key];
      else settings[section][key] = structuredClone(value);
    }
  }
  return settings;
}

/** The failure mode of an unreachable host, or null when it answers. */
export function reachabilityMode(value) {
  if (value === true) return 'refuse';
  return value || null;
}
