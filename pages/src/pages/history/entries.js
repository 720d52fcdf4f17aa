// The release list of the update host, and how each entry is shown.

/** The elements of a reply that can be shown; null when the reply is not a list at all. */
export function readHistory(value) {
  if (!Array.isArray(value)) return null;
  return value.filter((entry) => entry !== null && typeof entry === 'object' && !Array.isArray(entry));
}

/**
 * The publication date as "year.month.day" in local time, without leading zeros; empty when the
 * entry has none. A text that is not a date shows nothing rather than "NaN.NaN.NaN".
 */
export function releaseDate(pubDate) {
  if (typeof pubDate !== 'string' || pubDate === '') return '';
  const date = new Date(pubDate);
  if (Number.isNaN(date.getTime())) return '';
  return `${date.getFullYear()}.${date.getMonth() + 1}.${date.getDate()}`;
}

/** The notes in the page's language, or null: there is no fallback to another language. */
export function releaseNotes(notes, language) {
  if (!notes || typeof notes !== 'object') return null;
  const text = Object.prototype.hasOwnProperty.call(notes, language) ? notes[language] : null;
  return typeof text === 'string' && text !== '' ? text : null;
}

/** Only absolute web addresses leave for the default browser. */
export function isWebAddress(href) {
  if (typeof href !== 'string') return false;
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch (_) {
    return false;
  }
}

// What the notes may contain; anything else is dropped together with its content.
export const ALLOWED_ELEMENTS = ['p', 'ul', 'li', 'ol', 'strong', 'b', 'a', 'i'];
