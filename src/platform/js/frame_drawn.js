// Resolves once the page has drawn a frame on the screen since this was called: the engine runs
// the second callback only after the frame that followed the first has been drawn and handed on.
return new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(() => resolve(null)));
});
