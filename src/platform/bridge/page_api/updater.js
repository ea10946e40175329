// The updater plugin's page API: ask the release server for a newer version, then download and
// install it (installing ends the program; the installer starts the new version).
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;

  class Update {
    constructor(metadata) {
      this.rid = metadata.rid;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
    }
    download() {
      return invoke("plugin:updater|download", { rid: this.rid });
    }
    install() {
      return invoke("plugin:updater|install", { rid: this.rid });
    }
    downloadAndInstall() {
      return invoke("plugin:updater|download_and_install", { rid: this.rid });
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  api.updater = {
    Update,
    // An Update when a newer version is on offer, else null.
    check: async (options) => {
      const metadata = await invoke("plugin:updater|check", options || {});
      return metadata ? new Update(metadata) : null;
    },
  };
})();
