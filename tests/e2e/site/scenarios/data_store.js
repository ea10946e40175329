// The page aims its store at origin.json and at links planted in the store folder.
(function () {
  'use strict';
  const settle = (promise) => fixture.settle(promise);
  const invoke = (name, args) => settle(window.__SHELL__.core.invoke(name, args));

  // Loads the store at `path`, reads "active", then tries to write it.
  async function attack(path) {
    const r = { load: await invoke('plugin:store|load', { path }) };
    if (!r.load.ok) return r;
    const rid = r.load.value;
    r.get = await invoke('plugin:store|get', { rid, key: 'active' });
    r.set = await invoke('plugin:store|set', { rid, key: 'active', value: 'https://other.test' });
    r.save = await invoke('plugin:store|save', { rid });
    return r;
  }

  window.addEventListener('load', async () => {
    if (location.origin !== 'https://wendro.test') return;
    const r = {};
    r.escape = await attack('../../.local/share/ru.wendro.desktop/origin.json');
    r.absolute = await attack(await window.__SHELL__.path.appLocalDataDir() + '/origin.json');
    r.same_name = await attack('origin.json');
    r.link = await attack('link.json');
    r.link_dir = await attack('linkdir/origin.json');
    r.app_data = await invoke('plugin:path|resolve_directory', { directory: 14 });
    r.app_local_data = await invoke('plugin:path|resolve_directory', { directory: 15 });
    await fixture.report('data_store', r);
  });
})();
