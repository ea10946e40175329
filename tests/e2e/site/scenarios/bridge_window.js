// The window commands from a refused origin (dev) and an admitted one (beta), with pauses in which
// the test looks at the window.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name) => settle(window.__SHELL__.core.invoke(name));

  async function run() {
    if (location.origin === 'https://wendro.test') {
      location.href = 'https://dev.wendro.test/app';
    } else if (location.origin === 'https://dev.wendro.test') {
      await fixture.report('dev_min', await invoke('wendro_window_minimize'));
      await fixture.sleep(1500);
      location.href = 'https://beta.wendro.test/app';
    } else if (location.origin === 'https://beta.wendro.test') {
      const on = await invoke('wendro_window_toggle_max');
      await fixture.report('max_on', { toggle: on, is_max: await invoke('wendro_window_is_maximized') });
      await fixture.sleep(1500);
      const off = await invoke('wendro_window_toggle_max');
      await fixture.report('max_off', { toggle: off, is_max: await invoke('wendro_window_is_maximized') });
      await fixture.sleep(1500);
      await fixture.report('min', await invoke('wendro_window_minimize'));
    }
  }
  window.addEventListener('load', () => {
    run().catch((e) => fixture.report('failed', String(e)));
  });
})();
