// Calls from a document on the own content origin. The production page sends the window to the test
// build's scenario page there, which loads this script again: it calls the shell, lets a frame of the
// production host and one of a third party try the bridge, and minimizes the window once the test says so.
(function () {
  'use strict';
  const PAGE = 'shell://localhost/e2e/scenario.html?scenario=own_content_calls';
  const SITE = 'https://wendro.test';
  const FRAME_HOSTS = ['wendro.test', 'other.test'];
  const settle = (promise) => fixture.settle(promise);

  // Waits until the test lets the step go on.
  async function step(name) {
    for (;;) {
      const r = await fetch(SITE + '/__step?name=' + encodeURIComponent(name)).then((x) => x.json(), () => ({}));
      if (r.go) return;
      await fixture.sleep(50);
    }
  }

  // Each frame posts its host once it has tried everything.
  function frames(timeout) {
    const done = new Set();
    return new Promise((resolve) => {
      const finish = () => resolve(Array.from(done).sort());
      window.addEventListener('message', (e) => {
        if (e.data && FRAME_HOSTS.includes(e.data.frame) && e.origin === 'https://' + e.data.frame) {
          done.add(e.data.frame);
          if (done.size === FRAME_HOSTS.length) finish();
        }
      });
      for (const host of FRAME_HOSTS) {
        const frame = document.createElement('iframe');
        frame.src = 'https://' + host + '/frame?scenario=own_content_frame';
        document.body.appendChild(frame);
      }
      setTimeout(finish, timeout);
    });
  }

  async function own_page() {
    const shell = window.__SHELL__;
    const invoke = (cmd, args) => settle(shell.core.invoke(cmd, args));
    const r = { shell: typeof shell };
    r.version = await invoke('wendro_get_shell_version');
    r.set_title = await invoke('plugin:window|set_title', { label: 'main', value: 'Set by the own page' });
    r.frames = await frames(15000);
    await fixture.report('own_calls', r);
    await step('minimize');
    await fixture.report('own_minimize', await invoke('plugin:window|minimize', { label: 'main' }));
  }

  if (location.protocol === 'shell:') {
    const start = () => own_page().catch((e) => fixture.report('failed', String(e)));
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
    else start();
  } else if (location.origin === SITE && window.top === window) {
    window.addEventListener('load', () => { location.href = PAGE; });
  }
})();
