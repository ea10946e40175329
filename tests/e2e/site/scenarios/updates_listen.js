// Listens for "updater:available" from the production page and reports every event with its key order.
(function () {
  'use strict';
  let count = 0;
  window.__SHELL__.event.listen('updater:available', (e) => {
    count += 1;
    const payload = e.payload;
    fixture.report('updater_available', { n: count, payload, keys: Object.keys(payload || {}) });
  }).then(() => fixture.report('listening', null), (error) => fixture.report('listening', { error: String(error) }));
})();
