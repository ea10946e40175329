// The webview plugin's page API: the webviews and where the page's own sits in its window.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;
  const internals = window.__SHELL_INTERNALS__;
  const current = internals && internals.metadata ? internals.metadata.currentWebview : null;

  class Webview {
    constructor(label, windowLabel) {
      this.label = label;
      this.windowLabel = windowLabel;
    }
    position() {
      return invoke("plugin:webview|webview_position", { label: this.label });
    }
    size() {
      return invoke("plugin:webview|webview_size", { label: this.label });
    }
    internalToggleDevtools() {
      return invoke("plugin:webview|internal_toggle_devtools", { label: this.label });
    }
  }

  function getCurrentWebview() {
    return current ? new Webview(current.label, current.windowLabel) : new Webview("main", "main");
  }

  async function getAllWebviews() {
    const views = await invoke("plugin:webview|get_all_webviews");
    return views.map((v) => new Webview(v.label, v.windowLabel));
  }

  api.webview = { Webview, getCurrentWebview, getAllWebviews };
})();
