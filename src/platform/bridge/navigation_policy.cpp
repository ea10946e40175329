/*
 * Decides which URLs are the shell's own pages and what the window does with the rest, from the
 * deployment's page hosts and the front end URL. own_content_url filters the front end URL and is
 * shared by is_own_page and the pattern and origin lists. All three therefore draw on the same
 * sources: the hosts, the front end origin and the embedded pages' origin. decide_navigation puts
 * is_own_page first, so an own page is shown even when its scheme is http(s).
 */
#include "platform/bridge/navigation_policy.h"

#include "platform/bridge/ipc_transport.h"
#include "platform/core/own_content.h"

namespace wendro {

namespace {

bool http_like(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

bool same_origin(const url::Url& a, const url::Url& b) {
  // Origin comparison only: scheme, host kind, host and port; path, query and credentials are
  // ignored.
  return a.scheme_ == b.scheme_ && a.host_type_ == b.host_type_ && a.host_ == b.host_ &&
         a.port_number() == b.port_number();
}

}  // namespace

bool is_own_content_origin(const url::Url& page) {
  return page.scheme() == OWN_CONTENT_SCHEME && page.host_ == "localhost" && !page.port_number() &&
         page.username_.empty() && page.password_.empty();
}

bool is_localhost_name(std::string_view host) {
  while (host.ends_with('.')) host.remove_suffix(1);
  return host == "localhost" || host.ends_with(".localhost");
}

std::optional<url::Url> own_content_url(const std::optional<url::Url>& frontend_url) {
  // A front end URL without a host, such as a file URL, gives no origin of its own.
  if (!frontend_url || frontend_url->hostname().empty()) return std::nullopt;
  if (frontend_url->scheme() == IPC_SCHEME) return std::nullopt;
  if (http_like(frontend_url->scheme()) && is_localhost_name(frontend_url->hostname())) return std::nullopt;
  return frontend_url;
}

bool is_own_page(const url::Url& page, const std::optional<url::Url>& frontend_url, const PageHosts& hosts) {
  // Deployment hosts match only over https on the default port with a domain host, compared
  // exactly; a URL with an explicit port or an IP host falls through to the other checks.
  if (page.scheme() == "https" && !page.port_number() && page.host_type() == url::HostType::domain) {
    for (const std::string& host : hosts) {
      if (page.host_ == host) return true;
    }
  }
  if (is_own_content_origin(page)) return true;
  auto own = own_content_url(frontend_url);
  return own && same_origin(page, *own);
}

std::vector<std::string> own_page_patterns(const std::optional<url::Url>& frontend_url,
                                           const PageHosts& hosts) {
  std::vector<std::string> out;
  for (const std::string& host : hosts) out.push_back("https://" + host + "/*");
  if (auto own = own_content_url(frontend_url))
    out.push_back(std::string(own->scheme()) + "://" + own->host() + "/*");
  // The embedded pages' origin is always listed, even with no hosts and no front end URL.
  out.push_back(std::string(OWN_CONTENT_ORIGIN) + "/*");
  return out;
}

std::vector<std::string> own_page_origins(const std::optional<url::Url>& frontend_url,
                                          const PageHosts& hosts) {
  std::vector<std::string> out;
  for (const std::string& host : hosts) out.push_back("https://" + host);
  if (auto own = own_content_url(frontend_url)) out.push_back(own->protocol() + "//" + own->host());
  out.emplace_back(OWN_CONTENT_ORIGIN);
  return out;
}

NavigationDecision decide_navigation(std::string_view url, const std::optional<url::Url>& frontend_url,
                                     const PageHosts& hosts) {
  auto parsed = url::parse_url(url);
  // A URL that does not parse is refused rather than handed to the browser.
  if (!parsed) return NavigationDecision::refuse;
  if (is_own_page(*parsed, frontend_url, hosts)) return NavigationDecision::allow;
  // Reached only after the own-page check, so an own https host stays in the window and any other
  // http(s) URL goes out.
  if (http_like(parsed->scheme())) return NavigationDecision::hand_to_browser;
  return NavigationDecision::refuse;
}

}  // namespace wendro
