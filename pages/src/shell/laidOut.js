// The dialogs that the program fills before it shows them answer each filling with this: the
// program shows the window once the page is ready to paint what it was given at once. A page
// paints nothing on the screen while its window is hidden, but it can lay its text out and load the
// faces of the page font for it, so that the picture the program takes of it then, which the window
// shows until the page has drawn on the screen, is the data.

/** Resolves once the page's layout is done and the font faces it asked for are loaded. */
export function readyToPaint() {
  document.body?.getBoundingClientRect();
  return document.fonts.ready.then(() => undefined);
}
