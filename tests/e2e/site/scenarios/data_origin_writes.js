// The page switches the active origin back and forth as fast as the shell answers, until it is killed.
(function () {
  'use strict';
  const invoke = (name, args) => fixture.settle(window.__SHELL__.core.invoke(name, args));
  const origins = ['https://beta.wendro.test', 'https://wendro.test'];

  window.addEventListener('load', async () => {
    if (!origins.includes(location.origin)) return;
    for (let i = 0; ; i++) {
      const r = await invoke('wendro_set_active_origin', { url: origins[i % 2] });
      if (!r.ok) {
        await fixture.report('write_failed', r);
        return;
      }
      if (i === 4) fixture.beacon('writing', { origin: location.origin });
    }
  });
})();
