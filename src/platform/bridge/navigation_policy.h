// Which documents are the shell's own pages: the ones that get the page API and that the window may
// show. Portable and pure; the port only carries the decisions out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/url.h"

namespace wendro {

// The hosts of the deployment's pages (ProductOrigins::page_hosts).
using PageHosts = std::vector<std::string>;

// "localhost" or a name under it: such names resolve to this machine, where any local process may listen.
bool is_localhost_name(std::string_view host);

// The front end's origin when it is given as a URL the shell may treat as its own content: neither
// http(s) on a localhost name nor the command scheme.
std::optional<url::Url> own_content_url(const std::optional<url::Url>& frontend_url);

// The embedded pages' origin, exactly "shell://localhost" (no port, no user).
bool is_own_content_origin(const url::Url& page);

// One of the deployment's hosts (https, default port), the embedded pages' origin, or the front end's
// origin when it is given as a URL.
bool is_own_page(const url::Url& page, const std::optional<url::Url>& frontend_url, const PageHosts& hosts);

// The engine's match patterns for those documents ("https://host/*").
std::vector<std::string> own_page_patterns(const std::optional<url::Url>& frontend_url,
                                           const PageHosts& hosts);
// The same origins as a page script compares them: protocol + "//" + host, with a port only when given.
std::vector<std::string> own_page_origins(const std::optional<url::Url>& frontend_url,
                                          const PageHosts& hosts);

// What the window does with a document it is about to show in its top frame: show it (an own page),
// hand it to the desktop's browser (any other http(s) URL), or refuse it (any other scheme).
enum class NavigationDecision : std::uint8_t { allow, hand_to_browser, refuse };
NavigationDecision decide_navigation(std::string_view url, const std::optional<url::Url>& frontend_url,
                                     const PageHosts& hosts);

}  // namespace wendro
