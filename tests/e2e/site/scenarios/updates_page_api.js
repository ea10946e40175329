// Drives the page's own updater API each time the test opens the gate (/__updater answers {"go": n,
// "action": ...}): "check" reports what check() found, "install" checks and calls downloadAndInstall().
(function () {
  'use strict';
  async function act(action) {
    const updater = window.__SHELL__.updater;
    const found = await fixture.settle(updater.check());
    if (!found.ok || !found.value) return { check: found };
    const u = found.value;
    const check = { ok: true, value: { version: u.version, currentVersion: u.currentVersion, rid: typeof u.rid } };
    if (action !== 'install') return { check };
    return { check, install: await fixture.settle(u.downloadAndInstall()) };
  }
  async function run() {
    let done = 0;
    for (;;) {
      const gate = await fetch('/__updater').then((r) => r.json(), () => ({ go: done }));
      if (gate.go > done) {
        done += 1;
        await fixture.report('updater_page', { n: done, outcome: await act(gate.action) });
      } else {
        await fixture.sleep(100);
      }
    }
  }
  window.addEventListener('load', run);
})();
