// The opener's page API and its link interception: primary clicks on links that would open a new
// window (target "_blank", or Ctrl/Shift held) go to the system's handler instead.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  api.opener = {
    openUrl: (url, openWith) => invoke("plugin:opener|open_url", { url, with: openWith }),
    openPath: (path, openWith) => invoke("plugin:opener|open_path", { path, with: openWith }),
    revealItemInDir: (path) => invoke("plugin:opener|reveal_item_in_dir", { paths: [path] }),
  };

  const PROTOCOLS = ["http:", "https:", "mailto:", "tel:"];

  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((el) => el instanceof Node && el.nodeName === "A");
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(a.href);
    } catch (_) {
      return;
    }
    if (!PROTOCOLS.includes(url.protocol)) return;
    e.preventDefault();
    invoke("plugin:opener|open_url", { url }).catch((error) => console.error("[shell] opening a link failed:", error));
  });
})();
