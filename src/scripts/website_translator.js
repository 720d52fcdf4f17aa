// Starts the page translator in the window "translate" and wires it to the main window's page
// through the event bus: scrolling, the title, the address, the translator's requests, progress
// and end, and the answers to its requests. `args` is a JSON text
// {"api", "delay", "template", "source", "target"}. The tooltip template is handed on as the very
// text the service page gave: it runs in a foreign site's page, so it is never evaluated here.
(function (text) {
  const values = JSON.parse(text);
  const bus = window.__DIDI__.event;
  const quiet = (promise) => promise.catch(() => {});
  let lastX = 0;
  let lastY = 0;

  function handleScroll() {
    const x = window.scrollX;
    const y = window.scrollY;
    const delta = { scroll_x: x - lastX, scroll_y: y - lastY };
    lastX = x;
    lastY = y;
    quiet(bus.emit('scroll', delta));
  }

  const keepLinksHere = () => {
    for (const link of document.querySelectorAll('a[target="_blank"]')) link.removeAttribute('target');
  };
  keepLinksHere();
  quiet(bus.emitTo('main', 'onWebsiteTitle', { title: window.document.title }));
  window.addEventListener('scroll', handleScroll);
  quiet(bus.emit('onWebsiteTranslationLoad', { url: window.location.href }));

  let reported = document.location.href;
  const observer = new MutationObserver((mutations) => {
    for (const mutation of mutations) if (mutation.addedNodes.length > 0) keepLinksHere();
    if (document.location.href !== reported) {
      reported = document.location.href;
      quiet(bus.emit('onWebsiteTranslationUrlChanged', { url: reported }));
    }
  });
  observer.observe(document.querySelector('body'), { childList: true, subtree: true });

  const wt = window.__tarova__.websiteTranslator;
  wt.initialize({ url: values.api });
  wt.setTooltip({
    enabled: true,
    event: 'hover',
    delay: values.delay,
    skip: 'same',
    template: values.template,
  });
  wt.onTranslateRequest = (url, data, id) => {
    quiet(bus.emit('onWebsiteTranslationRequest', { url, data, id }));
  };
  wt.onProgress = (e) => {
    quiet(bus.emit('onWebsiteTranslationProgress', { e }));
  };
  wt.onTranslated = () => {
    quiet(bus.emit('onWebsiteTranslationTranslated', null));
  };
  quiet(bus.listen('onWebsiteTranslationResponse', (event) => {
    wt.setTranslateResponse(event.payload.res, event.payload.id);
  }));
  wt.translate({ sourceLanguage: values.source, targetLanguage: values.target });
})(args);
