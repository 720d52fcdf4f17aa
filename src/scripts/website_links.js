// The start-up script of the window "original", run at the start of every document it loads:
// links that would open a new window open in this one instead.
(function () {
  'use strict';
  window.addEventListener('DOMContentLoaded', () => {
    for (const link of document.querySelectorAll('a[target="_blank"]')) link.removeAttribute('target');
  });
})();
