// Resets the page translator in the window "translate" and starts it again with a pair of
// languages. `args` is a JSON text {"source", "target"}.
(function (text) {
  const { source, target } = JSON.parse(text);
  const wt = window.__tarova__.websiteTranslator;
  wt.reset();
  wt.translate({ sourceLanguage: source, targetLanguage: target });
})(args);
