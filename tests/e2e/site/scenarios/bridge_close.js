// wendro_window_close from the production page.
(function () {
  'use strict';
  window.addEventListener('load', async () => {
    await fixture.report('closing', null);
    window.__SHELL__.core.invoke('wendro_window_close').then(
      (value) => fixture.beacon('closed', { ok: true, value: value === undefined ? 'undefined' : value }),
      (error) => fixture.beacon('closed', { ok: false, error }));
  });
})();
