// The dialogs that the program fills before it shows them answer each filling with this: the
// program shows the window once the page is ready to paint what it was given at once. A page
// paints nothing while its window is hidden, but it can lay its text out and load the faces of
// the page font for it, so that its first frame on the screen is the data.

/** Resolves once the page's layout is done and the font faces it asked for are loaded. */
export function readyToPaint() {
  document.body?.getBoundingClientRect();
  return document.fonts.ready.then(() => undefined);
}
