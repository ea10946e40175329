// The page as the tray's peer: it reports every tray event it receives, and runs the shell commands the
// case hands it one at a time (call state, unread count, links, notifications), reporting each outcome.
(function () {
  'use strict';
  const EVENTS = ['tray:toggle-mute', 'tray:toggle-deafen', 'tray:leave-call'];

  async function run() {
    const shell = window.__SHELL__;
    for (const name of EVENTS) {
      await shell.event.listen(name, (e) => fixture.report('tray_event', { event: e.event, payload: e.payload }));
    }
    await fixture.report('tray_ready', { origin: location.origin });
    for (;;) {
      // Held open by the server until the case has a command for this page, or a moment has passed.
      const next = await fetch('/__tray_next', { cache: 'no-store' }).then((r) => r.json(), () => null);
      if (!next || !next.name) {
        if (!next) await fixture.sleep(100);
        continue;
      }
      const outcome = await fixture.settle(shell.core.invoke(next.name, next.args));
      await fixture.report('tray_call', { seq: next.seq, name: next.name, outcome });
    }
  }
  window.addEventListener('load', run);
})();
