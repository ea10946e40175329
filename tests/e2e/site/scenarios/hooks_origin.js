// The page picks the active origin: beta (with a trailing slash), then a refused one.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name, args) => settle(window.__SHELL__.core.invoke(name, args));
  window.addEventListener('load', async () => {
    if (location.origin !== 'https://wendro.test') return;
    await fixture.report('switch', await invoke('wendro_set_active_origin', { url: 'https://beta.wendro.test/' }));
    await fixture.report('refused', await invoke('wendro_set_active_origin', { url: 'https://wendro.test.other.test' }));
    await fixture.report('missing', await invoke('wendro_set_active_origin', {}));
  });
})();
