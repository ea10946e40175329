// The bridge as each origin sees it: the same calls on production, beta, dev and alt, one page after
// another in the same window. Production also runs cross-origin frames, forged keys, a nested body
// and calls queued before the transport is ready; alt then tries plain http and another port, which
// leave the window for the desktop's browser.
(function () {
  'use strict';
  const NEXT = {
    'https://wendro.test': 'https://beta.wendro.test/bridge/deep?q=1&r=two#frag',
    'https://beta.wendro.test': 'https://dev.wendro.test/app',
    'https://dev.wendro.test': 'https://alt-wendro.test/app',
  };
  const AWAY = ['http://wendro.test/app', 'https://wendro.test:8443/app'];

  const settle = (promise) => fixture.settle(promise);

  // A promise that answers 'pending' when the call has not settled after ms.
  function pendingAfter(promise, ms) {
    return Promise.race([promise.then(() => 'settled', () => 'settled'), fixture.sleep(ms).then(() => 'pending')]);
  }

  // The key as the page's own bridge sends it, read off one call.
  function captureKey() {
    return new Promise((resolve) => {
      const original = window.fetch;
      window.fetch = function (input, init) {
        window.fetch = original;
        resolve(new Headers(init && init.headers).get('Shell-Invoke-Key'));
        return original.apply(this, arguments);
      };
      window.__SHELL__.core.invoke('capture-key').catch(() => {});
    });
  }

  function rawCall(name, key, body, text) {
    const headers = { 'Content-Type': 'application/json', 'Shell-Callback': '1', 'Shell-Error': '2' };
    if (key !== null) headers['Shell-Invoke-Key'] = key;
    return fetch('ipc://localhost/' + encodeURIComponent(name),
                 { method: 'POST', headers, body: text !== undefined ? text : JSON.stringify(body) });
  }

  async function frameResults(key) {
    for (const origin of ['https://dev.wendro.test', 'https://other.test']) {
      const frame = document.createElement('iframe');
      frame.src = origin + '/bridge/frame';
      const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      document.body.appendChild(frame);
      await loaded;
      // The worst case: the page leaks its key into the frame.
      frame.contentWindow.postMessage({ key }, origin);
    }
  }

  // The arguments nested far deeper than the bridge takes, with the right key.
  async function nested(key) {
    const deep = '{"status":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
    const r = await rawCall('wendro_diag', key, null, deep);
    return { status: r.status, response: r.headers.get('Shell-Response'), body: await r.text() };
  }

  async function forged() {
    const fake = '0123456789abcdefghij';
    const overScheme = rawCall('wendro_diag', fake, { status: { forged: 'scheme' } });
    // The message channel is gone: nothing listens under its old name.
    const handlers = window.webkit && window.webkit.messageHandlers;
    const message = handlers && handlers.ipc ? 'present' : 'absent';
    return { scheme: await pendingAfter(overScheme, 2000), message };
  }

  async function queued() {
    const internals = window.__SHELL_INTERNALS__;
    const saved = internals.ipc;
    internals.ipc = undefined;  // as before the transport is installed
    const calls = [0, 1, 2, 3, 4].map((n) => settle(internals.invoke('wendro_diag', { status: { queued: n } })));
    await fixture.sleep(300);
    internals.ipc = saved;
    return Promise.all(calls);
  }

  async function run() {
    const core = window.__SHELL__.core;
    const r = { origin: location.origin, href: location.href };
    r.version = await settle(core.invoke('wendro_get_shell_version'));
    r.version_again = await settle(window.__SHELL_INTERNALS__.invoke('wendro_get_shell_version'));
    r.diag = await settle(core.invoke('wendro_diag', { status: { stage: 'x', a: 1 } }));
    r.diag_missing = await settle(core.invoke('wendro_diag', {}));
    r.letter_case = await settle(core.invoke('wendro_Diag', { status: 1 }));
    r.trailing_blank = await settle(core.invoke('wendro_diag ', { status: 1 }));
    if (location.origin === 'https://wendro.test') {
      const key = await captureKey();
      r.key_length = key ? key.length : 0;
      await frameResults(key);
      r.queued = await queued();
      r.forged = await forged();
      r.nested = await nested(key);
      r.after_nested = await settle(core.invoke('wendro_get_shell_version'));
    }
    await fixture.report('bridge', r);
    if (NEXT[location.origin]) {
      location.href = NEXT[location.origin];
    } else if (location.origin === 'https://alt-wendro.test') {
      for (const url of AWAY) {
        location.href = url;
        await fixture.sleep(1500);
      }
      await fixture.report('stayed', { href: location.href, shell: typeof window.__SHELL__ });
    }
  }

  window.addEventListener('load', () => {
    run().catch((e) => fixture.report('bridge', { failed: String(e), origin: location.origin }));
  });
})();
