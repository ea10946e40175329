// The page's side of the command bridge: __SHELL_INTERNALS__ (the transport and its callbacks) and
// __SHELL__ (the global page API: core and events). Runs at document start in the top frame of the
// shell's own pages only; the quoted placeholders below are filled in by the shell for each webview.
(function () {
  "use strict";
  if (window.__SHELL_INTERNALS__) return;
  // The engine's match patterns name no port, so the exact origin is checked here as well.
  const PAGE_ORIGINS = "__SHELL_PAGE_ORIGINS_VALUE__";
  if (!Array.isArray(PAGE_ORIGINS) || !PAGE_ORIGINS.includes(location.protocol + "//" + location.host)) return;

  const INVOKE_KEY = "__SHELL_INVOKE_KEY_VALUE__";
  const WINDOW_LABEL = "__SHELL_WINDOW_LABEL_VALUE__";
  const WEBVIEW_LABEL = "__SHELL_WEBVIEW_LABEL_VALUE__";
  const IPC_BASE = "ipc://localhost/";
  const TO_IPC_KEY = "__SHELL_TO_IPC_KEY__";
  const RETRY_MS = 50;

  const callbacks = new Map();

  // Drawn from the system's generator in batches rather than a typed array and a draw for every id.
  const randomIds = new Uint32Array(256);
  let nextRandomId = randomIds.length;

  function randomId() {
    if (nextRandomId === randomIds.length) {
      window.crypto.getRandomValues(randomIds);
      nextRandomId = 0;
    }
    return randomIds[nextRandomId++];
  }

  // Registers fn under a fresh id.
  function addCallback(fn) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, fn);
    return id;
  }

  function transformCallback(callback, once = false) {
    const id = addCallback((data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[shell] no callback with id ${id}: the page may have been reloaded while the shell was still answering`
      );
    }
  }

  function convertFileSrc(path, protocol = "asset") {
    return "http://" + protocol + ".localhost/" + encodeURIComponent(path);
  }

  // JSON for the shell: a Map is an object, bytes are arrays of numbers, and an object may say what
  // it stands for through its __SHELL_TO_IPC_KEY__ method.
  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === "object" && typeof value[TO_IPC_KEY] === "function") {
      return value[TO_IPC_KEY]();
    }
    return value;
  }

  function isRaw(payload) {
    return payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload);
  }

  function readBody(response) {
    const header = response.headers.get("Content-Type") || "";
    // The shell's own answers carry the bare type.
    if (header === "application/json") return response.json();
    const type = header.split(";")[0].trim().toLowerCase();
    if (type === "application/json") return response.json();
    if (type === "text/plain") return response.text();
    return response.arrayBuffer();
  }

  function fetchIpc(message) {
    const { cmd, callback, error, payload, options } = message;
    let contentType = "application/json";
    let data;
    if (isRaw(payload)) {
      contentType = "application/octet-stream";
      data = Array.isArray(payload) ? new Uint8Array(payload) : payload;
    } else {
      data = JSON.stringify(payload, replacer);
    }
    const own = {
      "Content-Type": contentType,
      "Shell-Callback": String(callback),
      "Shell-Error": String(error),
      "Shell-Invoke-Key": INVOKE_KEY,
    };
    // A plain object unless the caller adds headers: a Headers object is a large share of the script's
    // time per call.
    let headers = own;
    if (options && options.headers) {
      headers = new Headers(options.headers);
      for (const name in own) headers.set(name, own[name]);
    }
    const failed = (e) => runCallback(error, String(e));
    fetch(IPC_BASE + encodeURIComponent(cmd), { method: "POST", body: data, headers }).then((response) => {
      const id = response.headers.get("Shell-Response") === "ok" ? callback : error;
      // Not returned: the outer promise would only wait for it, at the price of two more turns.
      readBody(response).then((value) => runCallback(id, value), failed);
    }, failed);
  }

  function ipc(message) {
    fetchIpc(message);
  }

  // Calls wait here, in order, until a transport is installed.
  const queue = [];
  let retrying = false;

  function flush() {
    const send = internals.ipc;
    if (typeof send !== "function") {
      setTimeout(flush, RETRY_MS);
      return;
    }
    retrying = false;
    while (queue.length > 0) send(queue.shift());
  }

  function sendToShell(message) {
    if (queue.length === 0 && typeof internals.ipc === "function") {
      internals.ipc(message);
      return;
    }
    queue.push(message);
    if (!retrying) {
      retrying = true;
      setTimeout(flush, RETRY_MS);
    }
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      // Two one-shot callbacks; whichever runs removes both.
      const callback = addCallback((value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        resolve(value);
      });
      const error = addCallback((value) => {
        callbacks.delete(callback);
        callbacks.delete(error);
        reject(value);
      });
      sendToShell({ cmd, callback, error, payload: args, options });
    });
  }

  const internals = {
    invoke,
    transformCallback,
    unregisterCallback,
    runCallback,
    convertFileSrc,
    ipc,
    metadata: {
      currentWindow: { label: WINDOW_LABEL },
      currentWebview: { windowLabel: WINDOW_LABEL, label: WEBVIEW_LABEL },
    },
  };
  window.__SHELL_INTERNALS__ = internals;

  // ---- events ----

  function eventTarget(target) {
    if (target === undefined) return { kind: "Any" };
    if (typeof target === "string") return { kind: "AnyLabel", label: target };
    return target;
  }

  async function unlistenEvent(event, eventId) {
    await invoke("plugin:event|unlisten", { event, eventId });
  }

  async function listen(event, handler, options) {
    const handlerId = transformCallback(handler);
    let eventId;
    try {
      eventId = await invoke("plugin:event|listen", {
        event,
        target: eventTarget(options && options.target),
        handler: handlerId,
      });
    } catch (e) {
      unregisterCallback(handlerId);
      throw e;
    }
    return async () => {
      unregisterCallback(handlerId);
      await unlistenEvent(event, eventId);
    };
  }

  async function once(event, handler, options) {
    let unlisten = null;
    let fired = false;
    unlisten = await listen(
      event,
      (e) => {
        if (fired) return;
        fired = true;
        // An event may arrive before the listen call's own answer.
        if (unlisten) unlisten();
        handler(e);
      },
      options
    );
    if (fired) unlisten();
    return unlisten;
  }

  async function emit(event, payload) {
    await invoke("plugin:event|emit", { event, payload });
  }

  async function emitTo(target, event, payload) {
    await invoke("plugin:event|emit_to", { target: eventTarget(target), event, payload });
  }

  window.__SHELL__ = {
    core: { invoke, transformCallback, convertFileSrc },
    event: { listen, once, emit, emitTo },
  };
})();
