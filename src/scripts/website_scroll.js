// Scrolls the original page by what the translated page scrolled. `args` is a JSON text
// {"x": text, "y": text}: each amount is a number written as text, which the page reads back.
(function (text) {
  const { x, y } = JSON.parse(text);
  window.scrollBy(x, y);
})(args);
