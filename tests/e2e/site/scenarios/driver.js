// A page the test drives: it listens to the shell's events and reports each one as it arrives, then runs
// the commands the test queues at /__next one after another and reports every answer.
(function () {
  'use strict';
  const EVENTS = ['ptt:down', 'ptt:up', 'shell:ptt-status', 'desktop-login-token', 'deep-link'];

  async function run() {
    const shell = window.__SHELL__;
    for (const name of EVENTS) {
      await shell.event.listen(name, (e) => fixture.report('driver-event', { event: name, payload: e.payload }));
    }
    await fixture.report('driver-ready', { events: EVENTS });
    for (let seq = 0; ;) {
      const next = await fetch('/__next?seq=' + seq).then((x) => x.json(), () => ({}));
      if (!next || typeof next.command !== 'string' || next.seq !== seq) {
        await fixture.sleep(30);
        continue;
      }
      const result = await fixture.settle(shell.core.invoke(next.command, next.args || {}));
      await fixture.report('driver-answer', { seq, command: next.command, result });
      seq += 1;
    }
  }

  window.addEventListener('load', () => {
    run().catch((e) => fixture.report('error', { message: 'driver: ' + String(e) }));
  });
})();
