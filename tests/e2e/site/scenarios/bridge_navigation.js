// The window's own page sends the window elsewhere: a foreign site directly, a redirect from
// production to a foreign site, local listeners on localhost names, and last a foreign address that
// answers slowly with a redirect back to production.
(function () {
  'use strict';
  const AWAY = [
    'https://other.test/app?via=direct',
    'https://wendro.test/bridge/away',
    'http://shell.localhost/app',
    'https://ipc.localhost:8443/app',
  ];

  async function run() {
    const step = new URLSearchParams(location.search).get('step');
    if (step === 'back') {
      await fixture.report('back', { href: location.href, internals: typeof window.__SHELL_INTERNALS__ });
      return;
    }
    const heard = [];
    await window.__SHELL__.event.listen('nav:test', (e) => heard.push(e.payload));
    for (const url of AWAY) {
      location.href = url;
      await fixture.sleep(1500);
      await fixture.report('stayed', { href: location.href, to: url });
    }
    // The page was never replaced, so its listeners still hear the shell.
    await window.__SHELL__.event.emit('nav:test', 'still here');
    await fixture.sleep(300);
    await fixture.report('heard', heard);
    location.href = 'https://other.test/bridge/slow-back';
  }

  window.addEventListener('load', () => {
    if (location.origin === 'https://wendro.test') run().catch((e) => fixture.report('failed', String(e)));
  });
})();
