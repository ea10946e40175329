"""The microphone hook and the permission handler with the webview's mock capture devices."""

import json

from harness import case, hosts

MOCK = {"WENDRO_MOCK_CAPTURE_DEVICES": "1"}
OFF = {"autoGainControl": False, "echoCancellation": False, "noiseSuppression": False, "voiceIsolation": False}


def reports(app, stage):
    out = []
    for m in app.log_messages():
        if m.startswith("wendro_diag: {"):
            status = json.loads(m[len("wendro_diag: "):])
            if status.get("stage") == stage:
                out.append(status)
    return out


@case(timeout=90)
def hooks_mic_processing_off_and_permissions_by_origin(s):
    s.site.scenario = "hooks_mic"
    app = s.start(env=MOCK)
    app.wait_window()
    prod = f"https://{hosts.PRODUCTION}/app"

    # A constraints object: the browser gets the four switches off, the page a stream.
    device = s.site.wait_result("device", host=hosts.PRODUCTION, timeout=20).data
    assert device["ok"] and device["audio"] == 1 and device["video"] == 0, device
    if device["settings"] and "echoCancellation" in device["settings"]:
        assert device["settings"]["echoCancellation"] is False, device
    # {audio: true} and video only are passed on as they are.
    audio_true = s.site.wait_result("audio_true", timeout=15).data
    assert audio_true["ok"] and audio_true["audio"] == 1, audio_true
    video = s.site.wait_result("video_only", timeout=15).data
    assert video["ok"] and video["audio"] == 0 and video["video"] == 1, video

    assert s.site.wait_result("long", timeout=15).data["ok"]
    called = reports(app, "gum_called")
    # Texts longer than 400 characters are cut to 400.
    long_call = called.pop()
    assert long_call["constraints_in"] == '{"audio":{"deviceId":"' + "x" * 378, long_call
    assert len(long_call["constraints_out"]) == 400, long_call
    assert [(json.loads(c["constraints_in"]), json.loads(c["constraints_out"])) for c in called] == [
        ({"audio": {"deviceId": "x"}}, {"audio": {"deviceId": "x", **OFF}}),
        ({"audio": True}, {"audio": True}),
        ({"video": True}, {"video": True}),
    ], called
    assert called[1]["constraints_in"] == called[1]["constraints_out"] == '{"audio":true}', called
    ok = reports(app, "gum_ok")
    assert [r["track_count"] for r in ok] == [1, 1, 0, 1], ok
    assert ok[0]["track0_ready_state"] == "live" and isinstance(ok[0]["track0_label"], str), ok[0]
    assert all(ok[2][k] is None for k in ("track0_enabled", "track0_muted", "track0_ready_state", "track0_label",
                                          "track0_settings")), ok[2]
    # One wrapper per document, however many times the script ran in it (an alt page cannot report).
    assert len(reports(app, "gum_hook_installed")) == 1, reports(app, "gum_hook_installed")

    # The production page's requests were granted without a prompt, and logged.
    messages = app.log_messages()
    assert f"webview2: permission-request kind=user_media(microphone) uri={prod}" in messages, messages
    assert "webview2: granted user_media(microphone) for trusted origin" in messages, messages
    assert "webview2: granted user_media(camera) for trusted origin" in messages, messages

    # The same request from an origin that is not trusted is not granted silently.
    untrusted = s.site.wait_result("untrusted", host=hosts.ALT, timeout=20).data
    assert not untrusted["ok"], untrusted
    alt = f"https://{hosts.ALT}/app"
    app.wait_log(f"webview2: permission-request kind=user_media(microphone) uri={alt}")
    after = app.log_messages()
    at = after.index(f"webview2: permission-request kind=user_media(microphone) uri={alt}")
    assert not [m for m in after[at:] if m.startswith("webview2: granted")], after[at:]
