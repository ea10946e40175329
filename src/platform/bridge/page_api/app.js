// The app plugin's page API: identity, versions and listeners for the application's own events.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const { invoke, transformCallback } = api.core;
  const internals = window.__SHELL_INTERNALS__;

  // Answers a function that removes the listener again.
  async function addListener(event, handler) {
    const handlerId = transformCallback(handler);
    let id;
    try {
      id = await invoke("plugin:app|register_listener", { event, handler: handlerId });
    } catch (e) {
      if (internals) internals.unregisterCallback(handlerId);
      throw e;
    }
    return async () => {
      if (internals) internals.unregisterCallback(handlerId);
      await invoke("plugin:app|remove_listener", { event, id });
    };
  }

  api.app = {
    getVersion: () => invoke("plugin:app|version"),
    getName: () => invoke("plugin:app|name"),
    getIdentifier: () => invoke("plugin:app|identifier"),
    getShellVersion: () => invoke("plugin:app|shell_version"),
    getBundleType: () => invoke("plugin:app|bundle_type"),
    addListener,
  };
})();
