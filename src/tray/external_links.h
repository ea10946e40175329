// Reaching outside the window: the web addresses the page may hand to the desktop's browser, and the
// text of a desktop notification as each desktop's notification service takes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

// The url without surrounding Unicode white space, if it starts with "http://" or "https://" in any
// letter case; else "empty url" or "only http(s) urls are accepted". The rest is not parsed.
Result<std::string> external_url(std::string_view url);

struct OpenExternalOps {
  std::function<void(std::string_view)> log;
  std::function<Result<void>(const std::string& url)> open_in_browser;
};

// Checks the url, logs it, and hands it over with its letter case unchanged. A refused url is
// answered without a log line.
Result<void> open_external(std::string_view url, const OpenExternalOps& ops);

std::string show_notification_log_line(std::string_view title);

// '<', '>', '&', '"' and '\'' as entities. Characters that XML cannot carry at all (C0 controls other
// than tab, line feed and carriage return; U+FFFE, U+FFFF) become U+FFFD, so one stray byte cannot
// make the whole notification unreadable.
std::string xml_escape(std::string_view text);

// The toast of a short, silent Windows notification: title, an empty second line, body.
std::string toast_xml(std::string_view title, std::string_view body);

}  // namespace wendro
