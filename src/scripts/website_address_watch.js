// Run in the window "original" once each of its pages has loaded: tells the main window the
// page's address and title, then keeps links in this window and reports later address changes,
// once per batch of changes under the body.
(function () {
  const bus = window.__DIDI__ && window.__DIDI__.event;
  if (!bus) return;
  const quiet = (promise) => promise.catch(() => {});
  quiet(bus.emit('onWebsiteTranslationUrlChanged', { url: document.location.href }));
  quiet(bus.emitTo('main', 'onWebsiteTitle', { title: window.document.title }));
  let reported = document.location.href;
  const observer = new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      if (mutation.addedNodes.length === 0) continue;
      for (const link of document.querySelectorAll('a[target="_blank"]')) link.removeAttribute('target');
    }
    if (document.location.href !== reported) {
      reported = document.location.href;
      quiet(bus.emit('onWebsiteTranslationUrlChanged', { url: reported }));
    }
  });
  observer.observe(document.querySelector('body'), { childList: true, subtree: true });
})();
