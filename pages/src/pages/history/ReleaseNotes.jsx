import Markdown, { defaultUrlTransform } from 'react-markdown';
import { invoke } from '../../native.js';
import { ALLOWED_ELEMENTS, isWebAddress } from './entries.js';

// A link of the notes opens in the default browser, never inside the program's window.
function NoteLink({ href, children }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      onClick={(event) => {
        event.preventDefault();
        if (isWebAddress(href)) invoke('browser_open', { url: href });
      }}
    >
      {children}
    </a>
  );
}

const components = { a: NoteLink };

/** Markdown without extensions and without raw HTML, limited to a few text elements. */
export default function ReleaseNotes({ text }) {
  return (
    <Markdown allowedElements={ALLOWED_ELEMENTS} skipHtml urlTransform={defaultUrlTransform} components={components}>
      {text}
    </Markdown>
  );
}
