// The store plugin's page API: key-value stores kept by the shell in JSON files, with change events.
(function () {
  "use strict";
  const api = window.__SHELL__;
  if (!api || !api.core) return;
  const invoke = api.core.invoke;
  const CHANGE = "store://change";

  class Store {
    constructor(rid, path) {
      this.rid = rid;
      this.path = path;
    }
    set(key, value) {
      return invoke("plugin:store|set", { rid: this.rid, key, value });
    }
    // undefined for a key the store does not hold (a stored null stays null).
    async get(key) {
      const [value, exists] = await invoke("plugin:store|get", { rid: this.rid, key });
      return exists ? value : undefined;
    }
    has(key) {
      return invoke("plugin:store|has", { rid: this.rid, key });
    }
    delete(key) {
      return invoke("plugin:store|delete", { rid: this.rid, key });
    }
    clear() {
      return invoke("plugin:store|clear", { rid: this.rid });
    }
    reset() {
      return invoke("plugin:store|reset", { rid: this.rid });
    }
    keys() {
      return invoke("plugin:store|keys", { rid: this.rid });
    }
    values() {
      return invoke("plugin:store|values", { rid: this.rid });
    }
    entries() {
      return invoke("plugin:store|entries", { rid: this.rid });
    }
    length() {
      return invoke("plugin:store|length", { rid: this.rid });
    }
    reload() {
      return invoke("plugin:store|reload", { rid: this.rid });
    }
    save() {
      return invoke("plugin:store|save", { rid: this.rid });
    }
    // handler(key, value) for every change of this store; value is undefined when the key went away.
    onChange(handler) {
      return api.event.listen(CHANGE, (e) => {
        const p = e.payload;
        if (p && p.resourceId === this.rid) handler(p.key, p.exists ? p.value : undefined);
      });
    }
    onKeyChange(key, handler) {
      return this.onChange((k, value) => {
        if (k === key) handler(value);
      });
    }
    close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  // options: { defaults: {...}, autoSave: false | milliseconds (100 when left out) }
  async function load(path, options) {
    const rid = await invoke("plugin:store|load", { path, options });
    return new Store(rid, path);
  }

  async function getStore(path) {
    const rid = await invoke("plugin:store|get_store", { path });
    return rid === null ? null : new Store(rid, path);
  }

  api.store = { Store, load, getStore };
})();
