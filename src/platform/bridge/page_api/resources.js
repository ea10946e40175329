// The resources page API: lets go of an object the shell holds for the page by number.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  api.resources = {
    close: (rid) => invoke("plugin:resources|close", { rid }),
  };
})();
