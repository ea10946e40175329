// The production page's view of the page API's plugin members and of the own content origin, then the
// window goes to the embedded page.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);

  async function run() {
    const shell = window.__SHELL__;
    const r = {};
    r.members = Object.keys(shell).sort();
    r.types = { globalShortcut: typeof shell.globalShortcut, updater: typeof shell.updater };
    r.register = await settle(shell.globalShortcut.register('CommandOrControl+Shift+K', () => {}));
    r.unregister_all = await settle(shell.globalShortcut.unregisterAll());
    r.check = await settle(shell.updater.check());
    // The embedded page's bytes are not for other origins.
    r.fetch = await settle(fetch('shell://localhost/index.html').then((res) => res.text()));
    r.fetch_root = await settle(fetch('shell://localhost/').then((res) => res.text()));
    await fixture.report('own_content', r);
    location.href = 'shell://localhost/';
  }
  window.addEventListener('load', () => {
    run().catch((e) => fixture.report('failed', String(e)));
  });
})();
