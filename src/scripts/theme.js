// Gives the page its colour theme: the style sheets key on the attribute "color-theme" of the
// document element. `args` is a JSON text {"theme": name}; the name is used exactly as given.
(function (text) {
  const { theme } = JSON.parse(text);
  document.documentElement.setAttribute('color-theme', String(theme));
})(args);
