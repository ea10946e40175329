"""The opener's link interception in the real page."""

import json

from harness import case, hosts

OPEN_URL = "ipc://localhost/plugin%3Aopener%7Copen_url"


@case(timeout=60)
def bridge_opener_intercepts_new_window_links_only(s):
    s.site.scenario = "bridge_opener"
    app = s.start()
    app.wait_window()
    results = {r["name"]: r for r in s.site.wait_result("opener", host=hosts.PRODUCTION, timeout=30).data}
    handed = {
        "https_blank": "https://x.test/a?b#c",
        "http_blank": "http://x.test/",
        "mailto_blank": "mailto:a@x.test",
        "tel_blank": "tel:+123",
        "https_ctrl": "https://x.test/ctrl",
        "https_shift": "https://x.test/shift",
    }
    for name, r in results.items():
        if name in handed:
            assert r["prevented"] is True, r
            assert [c["url"] for c in r["calls"]] == [OPEN_URL], r
            assert json.loads(r["calls"][0]["body"]) == {"url": handed[name]}, r
        else:
            assert r["calls"] == [], r
            assert r["prevented"] is (name == "page_prevented"), r
    assert len(results) == 13, results
