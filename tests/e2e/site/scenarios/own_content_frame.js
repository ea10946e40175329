// A frame inside the page on the own content origin tries the bridge without the page API: no key, then
// a wrong key of the right length, for a plugin command and one of the shell's own.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const silence = (ms) => new Promise((resolve) => setTimeout(() => resolve('no answer'), ms));

  function post(cmd, key) {
    const headers = { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2' };
    if (key !== undefined) headers['Shell-Invoke-Key'] = key;
    const call = fetch('ipc://localhost/' + encodeURIComponent(cmd),
      { method: 'POST', headers, body: JSON.stringify({ label: 'main' }) })
      .then((res) => res.text().then((text) => ({ status: res.status, response: res.headers.get('Shell-Response'),
        text })));
    return settle(Promise.race([call, silence(1500)]));
  }

  async function run() {
    const f = { shell: typeof window.__SHELL__, internals: typeof window.__SHELL_INTERNALS__ };
    try {
      f.parent = typeof window.parent.__SHELL__;
    } catch (e) {
      f.parent = e.name;
    }
    f.no_key = {};
    f.wrong_key = {};
    for (const cmd of ['plugin:window|minimize', 'wendro_window_minimize']) {
      f.no_key[cmd] = await post(cmd);
      f.wrong_key[cmd] = await post(cmd, 'x'.repeat(20));
    }
    await fixture.report('own_frame', f);
    window.parent.postMessage({ frame: location.host }, '*');
  }
  run().catch((e) => fixture.report('failed', String(e)));
})();
