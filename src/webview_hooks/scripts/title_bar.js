
(function () {
  if (window.__wendroTitlebarInstalled) return;
  window.__wendroTitlebarInstalled = true;

  var BAR_HEIGHT = 32;
  var H = BAR_HEIGHT + "px";

  // The bridge may be installed after us, so it is looked up at every call.
  function findInvoke() {
    var shell = window.__SHELL__;
    if (shell && shell.core && typeof shell.core.invoke === "function") {
      return function (cmd, args) { return shell.core.invoke(cmd, args); };
    }
    var internals = window.__SHELL_INTERNALS__;
    if (internals && typeof internals.invoke === "function") {
      return function (cmd, args) { return internals.invoke(cmd, args); };
    }
    return null;
  }

  function invoke(cmd, args) {
    var fn = findInvoke();
    if (!fn) return Promise.reject(new Error("no_invoke"));
    try {
      return Promise.resolve(fn(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function errorText(e) {
    return e && e.message ? String(e.message) : String(e);
  }

  function diag(stage, extra) {
    try {
      var fn = findInvoke();
      if (!fn) return;
      var payload = { stage: "titlebar:" + stage };
      if (extra) {
        for (var k in extra) {
          if (Object.prototype.hasOwnProperty.call(extra, k)) payload[k] = extra[k];
        }
      }
      var answer = fn("wendro_diag", { status: payload });
      // Not awaited; only kept from surfacing as an unhandled rejection.
      if (answer && typeof answer.then === "function") answer.then(null, function () {});
    } catch (e) {}
  }

  var CSS = [
    ":root { --wendro-titlebar-height: " + H + " !important; --wendro-shell-reserved: " + H + " !important; }",
    "html { box-sizing: border-box !important; padding-top: var(--wendro-shell-reserved) !important; }",
    ".app-shell { height: calc(100vh - var(--wendro-shell-reserved)) !important; max-height: calc(100vh - var(--wendro-shell-reserved)) !important; }",
    "@supports (height: 100dvh) { .app-shell { height: calc(100dvh - var(--wendro-shell-reserved)) !important; max-height: calc(100dvh - var(--wendro-shell-reserved)) !important; } }",
    ".image-lightbox { top: var(--wendro-shell-reserved) !important; }",
    "#wendro-titlebar { position: fixed !important; top: 0 !important; left: 0 !important; right: 0 !important; height: var(--wendro-titlebar-height) !important; width: 100vw !important; display: flex !important; align-items: stretch !important; background: #1e1f22 !important; color: #b5bac1 !important; border-bottom: 1px solid #111214 !important; font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif !important; font-size: 12px !important; user-select: none !important; -webkit-user-select: none !important; z-index: 2147483647 !important; pointer-events: auto !important; margin: 0 !important; padding: 0 !important; }",
    "#wendro-titlebar-drag { flex: 1 !important; display: flex !important; align-items: center !important; gap: 8px !important; padding: 0 12px !important; min-width: 0 !important; cursor: default; }",
    "#wendro-titlebar-drag .wt-logo { width: 18px; height: 18px; flex-shrink: 0; display: inline-flex; align-items: center; justify-content: center; }",
    "#wendro-titlebar-drag .wt-logo svg { width: 100%; height: 100%; }",
    "#wendro-titlebar-drag .wt-title { font-weight: 500; letter-spacing: 0.2px; color: #dbdee1; }",
    "#wendro-titlebar-buttons { display: flex !important; flex-shrink: 0 !important; }",
    ".wendro-tb-btn { width: 46px !important; height: " + H + " !important; display: inline-flex !important; align-items: center !important; justify-content: center !important; background: transparent !important; border: 0 !important; padding: 0 !important; margin: 0 !important; cursor: pointer !important; color: #b5bac1; transition: background 120ms, color 120ms; }",
    ".wendro-tb-btn:hover { background: rgba(255,255,255,0.08) !important; color: #fff !important; }",
    ".wendro-tb-btn.wendro-tb-close:hover { background: #e81123 !important; color: #fff !important; }",
    ".wendro-tb-btn svg { width: 10px; height: 10px; }",
    ".wendro-tb-btn rect, .wendro-tb-btn path, .wendro-tb-btn line { stroke: currentColor; stroke-width: 1; fill: none; }",
    ".wendro-tb-btn .wt-icon-min rect { fill: currentColor; stroke: none; }"
  ].join("\n");

  var SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"';
  var LOGO =
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18" width="18" height="18" aria-hidden="true">' +
    '<rect width="18" height="18" rx="4.5" fill="#2f9e8f"></rect>' +
    '<path d="M3.6 5.2 L6.1 12.8 L9 7.6 L11.9 12.8 L14.4 5.2" fill="none" stroke="#ffffff" stroke-width="1.8" ' +
    'stroke-linecap="round" stroke-linejoin="round"></path></svg>';
  var ICON_MIN = SVG + ' class="wt-icon-min"><rect y="4.5" width="10" height="1"></rect></svg>';
  var ICON_MAX = SVG + '><rect x="0.5" y="0.5" width="9" height="9"></rect></svg>';
  var ICON_RESTORE =
    SVG + '><rect x="2.5" y="0.5" width="7" height="7"></rect><rect x="0.5" y="2.5" width="7" height="7"></rect></svg>';
  var ICON_CLOSE = SVG + '><path d="M1 1 L9 9 M9 1 L1 9"></path></svg>';

  var MARKUP =
    '<div id="wendro-titlebar-drag"><span class="wt-logo">' + LOGO + '</span><span class="wt-title">Wendro</span></div>' +
    '<div id="wendro-titlebar-buttons">' +
    '<button type="button" id="wendro-tb-min" class="wendro-tb-btn" aria-label="Minimize">' + ICON_MIN + "</button>" +
    '<button type="button" id="wendro-tb-max" class="wendro-tb-btn" aria-label="Maximize">' + ICON_MAX + "</button>" +
    '<button type="button" id="wendro-tb-close" class="wendro-tb-btn wendro-tb-close" aria-label="Close">' +
    ICON_CLOSE + "</button>" +
    "</div>";

  // Only the newest bar follows window resizes; a re-mounted bar replaces the old listener.
  var onResize = null;

  function injectStyles() {
    if (document.getElementById("wendro-titlebar-style")) return;
    var style = document.createElement("style");
    style.id = "wendro-titlebar-style";
    style.textContent = CSS;
    (document.head || document.documentElement).appendChild(style);
  }

  function buildBar() {
    var bar = document.createElement("div");
    bar.id = "wendro-titlebar";
    bar.innerHTML = MARKUP;
    var drag = bar.querySelector("#wendro-titlebar-drag");
    var minBtn = bar.querySelector("#wendro-tb-min");
    var maxBtn = bar.querySelector("#wendro-tb-max");
    var closeBtn = bar.querySelector("#wendro-tb-close");

    function setMaxIcon(maximized) {
      var on = maximized === true;
      maxBtn.innerHTML = on ? ICON_RESTORE : ICON_MAX;
      maxBtn.setAttribute("aria-label", on ? "Restore" : "Maximize");
    }
    function refreshMaxIcon() {
      invoke("wendro_window_is_maximized").then(setMaxIcon, function () {});
    }

    drag.addEventListener("mousedown", function (e) {
      if (e.button !== 0) return;
      var t = e.target;
      if (t && t.closest && t.closest(".wendro-tb-btn")) return;
      invoke("wendro_window_start_drag").then(null, function (err) {
        diag("drag_failed", { error: errorText(err) });
      });
    });
    drag.addEventListener("dblclick", function (e) {
      if (e.button !== 0) return;
      invoke("wendro_window_toggle_max").then(setMaxIcon, function () {});
    });
    minBtn.addEventListener("click", function () {
      invoke("wendro_window_minimize").then(null, function (err) {
        diag("min_failed", { error: errorText(err) });
      });
    });
    maxBtn.addEventListener("click", function () {
      invoke("wendro_window_toggle_max").then(setMaxIcon, function (err) {
        diag("max_failed", { error: errorText(err) });
      });
    });
    closeBtn.addEventListener("click", function () {
      invoke("wendro_window_close").then(null, function (err) {
        diag("close_failed", { error: errorText(err) });
      });
    });

    refreshMaxIcon();
    if (onResize) window.removeEventListener("resize", onResize);
    onResize = refreshMaxIcon;
    window.addEventListener("resize", onResize);
    return bar;
  }

  function mount() {
    var root = document.documentElement;
    if (!root) {
      setTimeout(mount, 16);
      return;
    }
    injectStyles();
    if (!document.getElementById("wendro-titlebar")) {
      // Under html, not body: a page that replaces its body keeps the bar.
      root.appendChild(buildBar());
      diag("mounted");
    }
  }

  function watch() {
    var root = document.documentElement;
    if (!root || typeof MutationObserver === "undefined") return;
    try {
      new MutationObserver(function () {
        if (!document.getElementById("wendro-titlebar")) {
          diag("re_mount");
          mount();
        }
        if (!document.getElementById("wendro-titlebar-style")) injectStyles();
      }).observe(root, { childList: true, subtree: true });
    } catch (e) {}
  }

  diag("install_start", { hasShell: !!window.__SHELL__, hasInternals: !!window.__SHELL_INTERNALS__ });
  mount();
  if (document.readyState === "loading") {
    document.addEventListener(
      "DOMContentLoaded",
      function () {
        mount();
        watch();
      },
      { once: true }
    );
  } else {
    watch();
  }
})();
