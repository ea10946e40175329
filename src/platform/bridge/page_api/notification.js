// The notification plugin's page API, and the page's own Notification routed through it to the
// desktop's notification server.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  const isPermissionGranted = () => invoke("plugin:notification|is_permission_granted");
  const requestPermission = () => invoke("plugin:notification|request_permission");
  // A text is the title alone.
  const sendNotification = (options) =>
    invoke("plugin:notification|notify", { options: typeof options === "string" ? { title: options } : options });

  api.notification = {
    isPermissionGranted,
    requestPermission,
    sendNotification,
    permissionState: () => invoke("plugin:notification|permission_state"),
    checkPermissions: () => invoke("plugin:notification|check_permissions"),
    getActive: () => invoke("plugin:notification|get_active"),
    getPending: () => invoke("plugin:notification|get_pending"),
    removeActive: (notifications) => invoke("plugin:notification|remove_active", { notifications }),
    removeAllActive: () => invoke("plugin:notification|remove_active"),
    cancel: (notifications) => invoke("plugin:notification|cancel", { notifications }),
    batch: (notifications) => invoke("plugin:notification|batch", { notifications }),
  };

  let permission = "default";
  let nextId = 1;

  class ShellNotification extends EventTarget {
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Notification needs a title");
      this.title = String(title);
      this.body = options.body === undefined ? "" : String(options.body);
      this.icon = options.icon === undefined ? "" : String(options.icon);
      this.tag = options.tag === undefined ? "" : String(options.tag);
      this.data = options.data === undefined ? null : options.data;
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      this._id = nextId++;
      const sent = { id: this._id, title: this.title, body: this.body };
      if (this.icon) sent.icon = this.icon;
      sendNotification(sent).then(
        () => this._fire("show"),
        (error) => {
          console.error("[shell] the notification was not shown:", error);
          this._fire("error");
        }
      );
    }
    static get permission() {
      return permission;
    }
    static async requestPermission(callback) {
      let answer;
      try {
        answer = await requestPermission();
      } catch (_) {
        answer = "denied";
      }
      permission = answer === "granted" ? "granted" : answer === "denied" ? "denied" : "default";
      if (typeof callback === "function") callback(permission);
      return permission;
    }
    close() {
      invoke("plugin:notification|remove_active", { notifications: [{ id: this._id }] }).then(
        () => this._fire("close"),
        () => {}
      );
    }
    _fire(type) {
      const handler = this["on" + type];
      const event = new Event(type);
      if (typeof handler === "function") handler.call(this, event);
      this.dispatchEvent(event);
    }
  }

  // The permission as the shell sees it, once it has answered.
  isPermissionGranted().then(
    (granted) => {
      if (granted && permission === "default") permission = "granted";
    },
    () => {}
  );
  Object.defineProperty(window, "Notification", { value: ShellNotification, writable: true, configurable: true });
})();
