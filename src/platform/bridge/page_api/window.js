// The window plugin's page API, and its drag regions: a primary press on an element carrying
// data-shell-drag-region (any value but "false") moves the window, a double press toggles maximize.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;
  const internals = window.__SHELL_INTERNALS__;
  const currentLabel =
    internals && internals.metadata && internals.metadata.currentWindow ? internals.metadata.currentWindow.label : "main";

  class Window {
    constructor(label) {
      this.label = label;
    }
    listen(event, handler) {
      return api.event.listen(event, handler);
    }
    once(event, handler) {
      return api.event.once(event, handler);
    }
    emit(event, payload) {
      return api.event.emit(event, payload);
    }
  }

  // Page method -> command; each takes the window's label.
  const COMMANDS = {
    scaleFactor: "scale_factor",
    innerPosition: "inner_position",
    outerPosition: "outer_position",
    innerSize: "inner_size",
    outerSize: "outer_size",
    isFullscreen: "is_fullscreen",
    isMinimized: "is_minimized",
    isMaximized: "is_maximized",
    isFocused: "is_focused",
    isDecorated: "is_decorated",
    isResizable: "is_resizable",
    isMaximizable: "is_maximizable",
    isMinimizable: "is_minimizable",
    isClosable: "is_closable",
    isVisible: "is_visible",
    isEnabled: "is_enabled",
    isAlwaysOnTop: "is_always_on_top",
    title: "title",
    theme: "theme",
    currentMonitor: "current_monitor",
    close: "close",
    hide: "hide",
    show: "show",
    maximize: "maximize",
    minimize: "minimize",
    unmaximize: "unmaximize",
    unminimize: "unminimize",
    toggleMaximize: "toggle_maximize",
    internalToggleMaximize: "internal_toggle_maximize",
    startDragging: "start_dragging",
    setFocus: "set_focus",
  };
  for (const [method, command] of Object.entries(COMMANDS)) {
    Window.prototype[method] = function () {
      return invoke("plugin:window|" + command, { label: this.label });
    };
  }

  function getCurrentWindow() {
    return new Window(currentLabel);
  }

  async function getAllWindows() {
    const labels = await invoke("plugin:window|get_all_windows");
    return labels.map((label) => new Window(label));
  }

  api.window = {
    Window,
    getCurrentWindow,
    getAllWindows,
    currentMonitor: () => getCurrentWindow().currentMonitor(),
    primaryMonitor: () => invoke("plugin:window|primary_monitor"),
    availableMonitors: () => invoke("plugin:window|available_monitors"),
    monitorFromPoint: (x, y) => invoke("plugin:window|monitor_from_point", { x, y }),
    cursorPosition: () => invoke("plugin:window|cursor_position"),
  };

  const DRAG_ATTRIBUTE = "data-shell-drag-region";

  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    const el = e.target;
    if (!(el instanceof Element) || !el.hasAttribute(DRAG_ATTRIBUTE)) return;
    if (el.getAttribute(DRAG_ATTRIBUTE) === "false") return;
    // No text selection starts under a press that moves the window.
    e.preventDefault();
    if (e.detail === 2) {
      invoke("plugin:window|internal_toggle_maximize", { label: currentLabel });
    } else if (e.detail <= 1) {
      invoke("plugin:window|start_dragging", { label: currentLabel });
    }
  });
})();
