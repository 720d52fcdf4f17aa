// The main window's start-up script, run at the start of every document of the main window. Once
// the page has loaded it reports each navigation (cross-document, pushState and hash changes
// alike) as "onNavigationChanged" {url}, and on the service's login page it hides the back
// button while the window's history has nowhere to go back to.
(function () {
  'use strict';
  if (window.top !== window) return;  // the page itself, not its frames

  const LOGIN_PATH = '/login';
  const BACK_BUTTON = '[data-area="Back"]';

  function hideBackButtonOnFreshLogin(path) {
    if (path !== LOGIN_PATH || window.history.length >= 3) return;
    const back = document.querySelector(BACK_BUTTON);
    if (back) back.style.visibility = 'hidden';
  }

  function reportNavigations() {
    const api = window.__DIDI__;
    if (!window.navigation || !api) return;
    window.navigation.addEventListener('navigate', (event) => {
      api.event.emit('onNavigationChanged', { url: event.destination.url }).catch(() => {});
    });
  }

  // A listener rather than window.onload: the page may set onload itself.
  window.addEventListener('load', () => {
    reportNavigations();
    let path = document.location.pathname;
    const body = document.querySelector('body');
    hideBackButtonOnFreshLogin(path);
    const observer = new MutationObserver(() => {
      const now = document.location.pathname;
      if (now === path) return;
      path = now;
      hideBackButtonOnFreshLogin(now);
    });
    if (body) observer.observe(body, { childList: true, subtree: true });
  });
})();
