// The core plugins from each origin: events, app, path and webview on the production page; the event and
// window commands refused on dev and alt; set_title refused everywhere.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name, args) => settle(window.__SHELL__.core.invoke(name, args));
  const NEXT = {
    'https://wendro.test': 'https://dev.wendro.test/app',
    'https://dev.wendro.test': 'https://alt-wendro.test/app',
    'https://alt-wendro.test': 'https://beta.wendro.test/app',
  };

  async function everywhere(r) {
    // The raw calls, as the page API would make them: the page API may be missing where the bridge refuses.
    r.listen = await invoke('plugin:event|listen', { event: 'core:ping', target: { kind: 'Any' }, handler: 1 });
    r.set_title = await invoke('plugin:window|set_title', { label: 'main', value: 'changed' });
    r.title = await invoke('plugin:window|title', { label: 'main' });
  }

  async function production(r) {
    const shell = window.__SHELL__;
    const got = [];
    const unlisten = await shell.event.listen('core:ping', (e) => got.push(e));
    await shell.event.emit('core:ping', { n: 1 });
    await shell.event.emitTo('main', 'core:ping', 'to-main');
    await shell.event.emitTo('other', 'core:ping', 'to-other');
    for (let i = 0; i < 50 && got.length < 2; i++) await fixture.sleep(20);
    await fixture.sleep(200);
    await unlisten();
    await shell.event.emit('core:ping', { n: 2 });
    await fixture.sleep(300);
    r.events = got;

    r.members = ['window', 'app', 'path', 'webview', 'deepLink'].filter((m) => typeof shell[m] === 'object');
    r.app = {
      version: await settle(shell.app.getVersion()),
      name: await settle(shell.app.getName()),
      identifier: await settle(shell.app.getIdentifier()),
      shell_version: await settle(shell.app.getShellVersion()),
      bundle_type: await settle(shell.app.getBundleType()),
      hidden: await invoke('plugin:app|app_hide'),
    };
    r.path = {
      app_data: await settle(shell.path.appDataDir()),
      join: await settle(shell.path.join('a', 'b', '../c.txt')),
      ext: await settle(shell.path.extname('/x/y.tar.gz')),
      bad: await invoke('plugin:path|join', { paths: 'a' }),
      unknown_dir: await invoke('plugin:path|resolve_directory', { directory: 99 }),
    };
    r.webviews = await settle(shell.webview.getAllWebviews().then((vs) => vs.map((v) => [v.label, v.windowLabel])));
    r.deep_link = await settle(shell.deepLink.getCurrent());
    r.resources = await invoke('plugin:resources|close', { rid: 12345 });
    r.not_found = {
      tray: await invoke('plugin:tray|new', {}),
      menu: await invoke('plugin:menu|new', {}),
      image: await invoke('plugin:image|new', {}),
    };
  }

  window.addEventListener('load', async () => {
    const r = { origin: location.origin };
    try {
      await everywhere(r);
      if (location.origin === 'https://wendro.test') await production(r);
    } catch (e) {
      r.failed = String(e);
    }
    await fixture.report('core', r);
    if (NEXT[location.origin]) location.href = NEXT[location.origin];
  });
})();
