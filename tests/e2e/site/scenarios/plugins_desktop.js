// The desktop plugins from the production page: a store set that reaches the file and the change event,
// open_url handed to the desktop's handler or refused, autostart on and off, and the page's own
// Notification raised on the desktop.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name, args) => settle(window.__SHELL__.core.invoke(name, args));

  // Waits until the test says the step may go on.
  async function step(name, data) {
    await fixture.report(name, data);
    for (;;) {
      const r = await fetch('/__step?name=' + encodeURIComponent(name)).then((x) => x.json(), () => ({}));
      if (r.go) return;
      await fixture.sleep(50);
    }
  }

  async function run() {
    const shell = window.__SHELL__;
    const r = {};
    r.members = ['autostart', 'notification', 'opener', 'store'].filter((m) => typeof shell[m] === 'object');

    // Store: a set lands in the file and comes back as "store://change".
    const store = await shell.store.load('e2e/settings.json');
    const changes = [];
    const raw = [];
    await shell.event.listen('store://change', (e) => raw.push(e.payload));
    await store.onChange((key, value) => changes.push([key, value]));
    await store.set('theme', { name: 'dark', size: 2 });
    await store.set('gone', 1);
    r.deleted = await store.delete('gone');
    for (let i = 0; i < 100 && raw.length < 3; i++) await fixture.sleep(20);
    r.raw = raw;
    r.changes = changes;
    r.rid = store.rid;
    r.get = await store.get('theme');
    r.missing = (await store.get('nope')) === undefined;
    r.entries = await store.entries();
    r.same = (await shell.store.getStore('e2e/settings.json')).rid === store.rid;
    r.outside = await invoke('plugin:store|load', { path: '../outside.json' });
    r.bad_rid = await invoke('plugin:store|get', { rid: 999999, key: 'x' });
    await fixture.report('store', r);

    // Opener.
    const o = {};
    o.https = await settle(shell.opener.openUrl('https://x.test/page?q=1#f'));
    o.mailto = await settle(shell.opener.openUrl('mailto:someone@x.test'));
    o.file = await settle(shell.opener.openUrl('file:///etc/passwd'));
    o.javascript = await settle(shell.opener.openUrl('javascript:alert(1)'));
    o.with_program = await settle(shell.opener.openUrl('https://x.test/', 'firefox'));
    o.path = await settle(shell.opener.openPath('/etc/passwd'));
    await store.save();
    const saved = await shell.path.join(await shell.path.appDataDir(), 'e2e', 'settings.json');
    o.reveal = await settle(shell.opener.revealItemInDir(saved));
    o.reveal_relative = await settle(shell.opener.revealItemInDir('e2e/settings.json'));
    await fixture.report('opener', o);

    // Autostart.
    const a = {};
    a.before = await settle(shell.autostart.isEnabled());
    a.enable = await settle(shell.autostart.enable());
    a.after_enable = await settle(shell.autostart.isEnabled());
    // The case checks the entry on disk before this goes on.
    await step('autostart_enabled', a);
    a.disable = await settle(shell.autostart.disable());
    a.after_disable = await settle(shell.autostart.isEnabled());
    await fixture.report('autostart', a);

    // Notifications: the page's own Notification goes to the desktop.
    const n = {};
    n.permission_before = Notification.permission;
    n.requested = await Notification.requestPermission();
    n.permission_after = Notification.permission;
    n.granted = await settle(shell.notification.isPermissionGranted());
    n.shown = await new Promise((resolve) => {
      const note = new Notification('Hello <from> Wendro', { body: 'A body & more' });
      note.onshow = () => resolve('show');
      note.onerror = () => resolve('error');
      setTimeout(() => resolve('timeout'), 5000);
    });
    n.untitled = await invoke('plugin:notification|notify', { options: { body: 'no title' } });
    n.channels = await invoke('plugin:notification|list_channels', {});
    await fixture.report('notification', n);
  }

  run().catch((e) => fixture.report('failed', String(e && e.stack || e)));
})();
