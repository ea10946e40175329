
(function () {
  if (window.__wendroMicHookInstalled) return;
  window.__wendroMicHookInstalled = true;

  // The bridge may be installed after us, so it is looked up at every report.
  function inv(payload) {
    try {
      var shell = window.__SHELL__;
      var internals = window.__SHELL_INTERNALS__;
      var answer;
      if (shell && shell.core && typeof shell.core.invoke === "function") {
        answer = shell.core.invoke("wendro_diag", { status: payload });
      } else if (internals && typeof internals.invoke === "function") {
        answer = internals.invoke("wendro_diag", { status: payload });
      } else {
        return;
      }
      // Not awaited; only kept from surfacing as an unhandled rejection.
      if (answer && typeof answer.then === "function") answer.then(null, function () {});
    } catch (e) {}
  }

  function errorText(e) {
    return e && e.message ? String(e.message) : String(e);
  }

  // JSON text cut to max UTF-16 code units; the plain string form, uncut, when JSON fails.
  function jsonText(value, max) {
    try {
      var text = JSON.stringify(value === undefined ? {} : value);
      if (typeof text !== "string") return String(value);
      return text.slice(0, max);
    } catch (e) {
      return String(value);
    }
  }

  try {
    var devices = navigator.mediaDevices;
    if (!devices || !devices.getUserMedia) return;
    var original = devices.getUserMedia.bind(devices);

    devices.getUserMedia = function (constraints) {
      var rebuilt = null;
      try {
        if (constraints && constraints.audio && typeof constraints.audio === "object") {
          var audio = Object.assign({}, constraints.audio);
          audio.autoGainControl = false;
          audio.echoCancellation = false;
          audio.noiseSuppression = false;
          audio.voiceIsolation = false;
          rebuilt = Object.assign({}, constraints);
          rebuilt.audio = audio;
        }
      } catch (e) {
        rebuilt = null;
      }
      var passed = rebuilt || constraints;

      try {
        inv({ stage: "gum_called", constraints_in: jsonText(constraints, 400), constraints_out: jsonText(passed, 400) });
      } catch (e) {}

      return original(passed).then(
        function (stream) {
          try {
            var tracks = stream.getAudioTracks();
            var t = tracks[0];
            inv({
              stage: "gum_ok",
              track_count: tracks.length,
              track0_enabled: t ? Boolean(t.enabled) : null,
              track0_muted: t ? Boolean(t.muted) : null,
              track0_ready_state: t ? (t.readyState ? String(t.readyState) : "") : null,
              track0_label: t ? String(t.label).slice(0, 80) : null,
              track0_settings: t ? jsonText(t.getSettings(), 300) : null
            });
          } catch (e) {
            try {
              inv({ stage: "gum_post_ok_error", error: errorText(e) });
            } catch (e2) {}
          }
          return stream;
        },
        function (err) {
          try {
            inv({ stage: "gum_error", name: err && err.name ? String(err.name) : "", message: errorText(err) });
          } catch (e) {}
          throw err;
        }
      );
    };

    inv({ stage: "gum_hook_installed" });
  } catch (e) {
    inv({ stage: "gum_hook_install_error", error: errorText(e) });
  }
})();
