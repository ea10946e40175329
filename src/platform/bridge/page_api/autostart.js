// The autostart plugin's page API: whether the program starts with the user's session.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  api.autostart = {
    enable: () => invoke("plugin:autostart|enable"),
    disable: () => invoke("plugin:autostart|disable"),
    isEnabled: () => invoke("plugin:autostart|is_enabled"),
  };
})();
