// The updater plugin's page API: asks the update endpoint for a newer version, then downloads and
// installs it.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const { invoke, transformCallback } = api.core;

  // Progress events ({event: "Started" | "Progress" | "Finished", data}) reach `onEvent`.
  function progress(onEvent) {
    return transformCallback(typeof onEvent === "function" ? onEvent : () => {});
  }

  class Update {
    constructor(metadata) {
      this.rid = metadata.rid;
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }
    download(onEvent, options) {
      return invoke("plugin:updater|download", { rid: this.rid, onEvent: progress(onEvent), ...(options || {}) });
    }
    install() {
      return invoke("plugin:updater|install", { rid: this.rid });
    }
    downloadAndInstall(onEvent, options) {
      return invoke("plugin:updater|download_and_install", {
        rid: this.rid,
        onEvent: progress(onEvent),
        ...(options || {}),
      });
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  // null when there is no newer version.
  async function check(options) {
    const metadata = await invoke("plugin:updater|check", { ...(options || {}) });
    return metadata ? new Update(metadata) : null;
  }

  api.updater = { check, Update };
})();
