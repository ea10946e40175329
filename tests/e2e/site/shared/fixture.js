// Helpers for the fixture pages: what a page sees goes to the fixture server, where the test reads it.
(function () {
  'use strict';
  // The site that served this script takes the results: the page's own origin, or the site's host for a
  // page of another scheme (the shell's own content).
  const RESULTS = new URL('/__results', document.currentScript ? document.currentScript.src : location.href).href;
  function body(name, data) {
    return JSON.stringify({ name: String(name), data: data === undefined ? null : data, href: location.href });
  }
  const fixture = {
    // Posts a result; the promise settles when the server has it.
    report(name, data) {
      return fetch(RESULTS, { method: 'POST', body: body(name, data), keepalive: true })
        .then(() => undefined, () => undefined);
    },
    // For the last words of a page (load, unload): queued by the browser, never awaited.
    beacon(name, data) {
      if (!navigator.sendBeacon(RESULTS, body(name, data))) fixture.report(name, data);
    },
    // The outcome of a promise as {ok, value} or {ok: false, error}; never rejects.
    settle(promise) {
      return Promise.resolve(promise).then(
        (value) => ({ ok: true, value: value === undefined ? null : value }),
        (error) => ({ ok: false, error: error instanceof Error ? String(error) : error }));
    },
    // Reports the outcome of a promise.
    outcome(name, promise) {
      return fixture.settle(promise).then((result) => fixture.report(name, result));
    },
    sleep(ms) {
      return new Promise((resolve) => setTimeout(resolve, ms));
    },
  };
  window.fixture = fixture;
  window.addEventListener('error', (e) => {
    fixture.report('error', { message: String(e.message), source: e.filename || '', line: e.lineno || 0 });
  });
  window.addEventListener('unhandledrejection', (e) => {
    fixture.report('error', { message: 'unhandled rejection: ' + String(e.reason) });
  });
})();
