// The deep-link plugin's page API: the links this start was opened with, and later ones as they come.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  api.deepLink = {
    getCurrent: () => invoke("plugin:deep-link|get_current"),
    // The handler gets the list of URL texts of each "deep-link://new-url" event.
    onOpenUrl: (handler) => api.event.listen("deep-link://new-url", (e) => handler(e.payload)),
  };
})();
