// The global-shortcut plugin's page API: system-wide key combinations that call a page handler.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const { invoke, transformCallback } = api.core;

  function list(shortcuts) {
    return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
  }

  // The handler gets {shortcut, id, state} for each press and release.
  function registerWith(command, shortcuts, handler) {
    return invoke(command, { shortcuts: list(shortcuts), handler: transformCallback(handler) });
  }

  api.globalShortcut = {
    register: (shortcuts, handler) => registerWith("plugin:global-shortcut|register", shortcuts, handler),
    registerAll: (shortcuts, handler) => registerWith("plugin:global-shortcut|register_all", shortcuts, handler),
    isRegistered: (shortcut) => invoke("plugin:global-shortcut|is_registered", { shortcut }),
    unregister: (shortcuts) => invoke("plugin:global-shortcut|unregister", { shortcuts: list(shortcuts) }),
    unregisterAll: () => invoke("plugin:global-shortcut|unregister_all"),
  };
})();
