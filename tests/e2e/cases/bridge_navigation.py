"""The window shows only the shell's own pages: every other web address goes to the desktop's browser."""

import time

from harness import case, hosts
from harness.fixture import Response

HANDED = [
    "https://other.test/app?via=direct",
    "https://other.test/app?via=redirect",
    "http://shell.localhost/app",
    "https://ipc.localhost:8443/app",
]
FOREIGN = (hosts.OTHER, hosts.SHELL_LOCAL, hosts.IPC_LOCAL)


@case(timeout=90)
def bridge_navigation_hands_foreign_pages_to_the_browser(s):
    s.site.scenario = "bridge_navigation"
    s.site.route("/bridge/away", lambda r: Response(302, b"", {"Location": HANDED[1]}), host=hosts.PRODUCTION)

    def slow_back(request):
        time.sleep(2)
        return Response(302, b"", {"Location": "https://wendro.test/app?step=back"})

    s.site.route("/bridge/slow-back", slow_back, host=hosts.OTHER)
    browser = s.user.record_handler()
    app = s.start()
    app.wait_window()

    # Each address went to the browser, and the window stayed on the page that asked.
    for url in HANDED:
        browser.wait_url(lambda u, url=url: u == url, timeout=45)
        app.wait_log(f"navigation: handed to the browser: {url}")
    # The slow answer of the foreign address ends on production's own page, which got the bridge.
    back = s.site.wait_result("back", host=hosts.PRODUCTION, timeout=30).data
    assert back == {"href": "https://wendro.test/app?step=back", "internals": "object"}, back
    stayed = [r.data for r in s.site.find_results("stayed", host=hosts.PRODUCTION)]
    assert [r["href"] for r in stayed] == ["https://wendro.test/app"] * 4, stayed
    assert s.site.wait_result("heard", host=hosts.PRODUCTION).data == ["still here"]
    # A handed-over navigation is no page load: the one page was loaded once, then the page came back.
    loads = [m for m in app.log_messages() if m.startswith("page_load: finished")]
    assert loads == ["page_load: finished url=https://wendro.test/app",
                     "page_load: finished url=https://wendro.test/app?step=back"], loads
    assert browser.urls() == HANDED, browser.urls()

    # No document of a foreign or localhost host ever ran in the window, so none got the key or made a call.
    ran = [r for r in s.site.find_results("app") if r.host in FOREIGN]
    assert not ran, ran
    assert app.alive()
