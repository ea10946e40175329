// Calls wendro_apply_update each time the test opens the gate (/__apply answers {"go": n} with the number of
// calls wanted so far) and reports each outcome as "apply".
(function () {
  'use strict';
  async function run() {
    let done = 0;
    await fixture.report('apply_ready', null);
    for (;;) {
      const gate = await fetch('/__apply').then((r) => r.json(), () => ({ go: done }));
      if (gate.go > done) {
        done += 1;
        const outcome = await fixture.settle(window.__SHELL__.core.invoke('wendro_apply_update'));
        await fixture.report('apply', { n: done, outcome });
      } else {
        await fixture.sleep(100);
      }
    }
  }
  window.addEventListener('load', run);
})();
