// What every /app page reports first: how the shell presented itself to the page.
(function () {
  'use strict';
  fixture.report('app', {
    ua: navigator.userAgent,
    shell: typeof window.__SHELL__ !== 'undefined',
    internals: typeof window.__SHELL_INTERNALS__ !== 'undefined',
    href: location.href,
    origin: location.origin,
  });
  // The start-up benchmark and the cases wait for this one.
  window.addEventListener('load', () => fixture.beacon('load', { t: performance.now() }));
})();
