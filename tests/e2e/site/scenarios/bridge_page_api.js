// The page API beyond plain calls: argument encoding, events, helpers, and what a failed request
// over the scheme does (no second channel: the call fails, the next one uses the scheme again).
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);

  // Fails the next request to the scheme (as a blocked protocol would) and counts the later ones.
  function breakScheme() {
    const original = window.fetch;
    const seen = { failed: 0, later: 0 };
    window.fetch = function (input) {
      if (String(input).startsWith('ipc://')) {
        if (seen.failed === 0) {
          seen.failed++;
          return Promise.reject(new TypeError('blocked for the test'));
        }
        seen.later++;
      }
      return original.apply(this, arguments);
    };
    return seen;
  }

  async function failedRequest(r, api) {
    const seen = breakScheme();
    r.failed_call = await settle(api.invoke('wendro_get_shell_version'));
    r.next_call = await settle(api.invoke('wendro_get_shell_version'));
    r.scheme_requests_after = seen.later;
    const handlers = window.webkit && window.webkit.messageHandlers;
    r.message_handler = handlers && handlers.ipc ? 'present' : 'absent';
  }

  // A call's two one-shot callbacks are both gone once it settles, whichever of them ran: a late
  // answer for either id only warns.
  async function spentCallbacks(r, api, internals) {
    const original = window.fetch;
    const ids = [];
    window.fetch = function (input, init) {
      if (String(input).startsWith('ipc://')) {
        const headers = new Headers(init.headers);
        ids.push(Number(headers.get('Shell-Callback')), Number(headers.get('Shell-Error')));
      }
      return original.apply(this, arguments);
    };
    try {
      r.spent_calls = [await settle(api.invoke('wendro_diag', { status: 'callbacks' })),
        await settle(api.invoke('wendro_nope'))];
    } finally {
      window.fetch = original;
    }
    const warn = console.warn;
    let warnings = 0;
    console.warn = () => { warnings++; };
    try {
      for (const id of ids) internals.runCallback(id, 'late');
    } finally {
      console.warn = warn;
    }
    r.spent_ids = ids.length;
    r.spent_distinct = new Set(ids).size;
    r.spent_warnings = warnings;
  }

  async function production() {
    const shell = window.__SHELL__;
    const api = shell.core;
    const internals = window.__SHELL_INTERNALS__;
    const r = {};
    r.metadata = internals.metadata;
    r.file_src = api.convertFileSrc('/tmp/a b.png');
    r.file_src_protocol = internals.convertFileSrc('x', 'stream');
    r.members = { core: Object.keys(api).sort(), event: Object.keys(shell.event).sort(), opener: typeof shell.opener };

    // JSON with a Map, bytes and an object that names its own value; raw bodies are not objects.
    const tagged = { __SHELL_TO_IPC_KEY__: () => 'tag-value' };
    r.encoded = await settle(api.invoke('wendro_diag', {
      status: { m: new Map([['b', 1], ['a', [2]]]), u: new Uint8Array([1, 255]), ab: new Uint8Array([7]).buffer, t: tagged },
    }));
    // Headers of the caller's own go along; the transport's own headers win over theirs.
    const forged = { 'X-Extra': '1', 'Shell-Invoke-Key': 'forged', 'Content-Type': 'text/plain', 'Shell-Callback': 'x' };
    const unanswered = fixture.sleep(5000).then(() => { throw new Error('no answer'); });
    r.with_headers = await settle(Promise.race([
      api.invoke('wendro_diag', { status: 'with-headers' }, { headers: forged }), unanswered]));
    r.raw_array = await settle(api.invoke('wendro_diag', [1, 2, 3]));
    r.raw_buffer = await settle(api.invoke('wendro_diag', new ArrayBuffer(4)));

    // Events: listen, delivery as {event, id, payload}, unlisten, once, bad names.
    const got = [];
    const unlisten = await shell.event.listen('bridge:test', (e) => got.push(e));
    await shell.event.emit('bridge:test', { n: 1 });
    const onceGot = [];
    await shell.event.once('bridge:once', (e) => onceGot.push(e.payload));
    await shell.event.emit('bridge:once', 'first');
    await shell.event.emit('bridge:once', 'second');
    await shell.event.emitTo('main', 'bridge:test', null);
    await fixture.sleep(300);
    await unlisten();
    await shell.event.emit('bridge:test', { n: 3 });
    await fixture.sleep(300);
    r.events = got;
    r.once = onceGot;
    r.bad_listen = await settle(shell.event.listen('bad name', () => {}));
    r.bad_emit = await settle(shell.event.emit('bad.name', 1));

    await spentCallbacks(r, api, internals);
    await failedRequest(r, api);
    await fixture.report('api', r);
  }

  window.addEventListener('load', () => {
    if (location.origin === 'https://wendro.test') production().catch((e) => fixture.report('api', { failed: String(e) }));
  });
})();
