#include "platform/bridge/classify_origin.h"

#include <atomic>
#include <mutex>

#include "platform/bridge/ipc_transport.h"
#include "platform/bridge/navigation_policy.h"

namespace wendro {
namespace {

bool http_like(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

std::mutex protocols_mutex;
std::atomic<std::uint64_t> protocols_version{0};
std::vector<std::string>& protocol_list() {
  static std::vector<std::string> list;
  return list;
}

}  // namespace

CallOrigin classify_call_origin(const url::Url& call_url, const std::optional<url::Url>& frontend_url,
                                std::span<const std::string> protocols) {
  // The embedded pages' origin: this port's form of the own content origin.
  if (is_own_content_origin(call_url)) return CallOrigin::local();
  // The application URL, when the front end is given as one (never a localhost name over http(s)).
  if (auto own = own_content_url(frontend_url);
      own && call_url.scheme_ == own->scheme_ && call_url.host_type_ == own->host_type_ &&
      call_url.host_ == own->host_ && call_url.port_ == own->port_) {
    return CallOrigin::local();
  }
  // A registered content scheme N serves exactly the origin "N://localhost"; the command scheme
  // serves no documents, and http(s) look-alikes such as "http://N.localhost" are remote.
  if (call_url.scheme() != IPC_SCHEME && !http_like(call_url.scheme()) && call_url.host_ == "localhost" &&
      !call_url.port_ && call_url.username_.empty() && call_url.password_.empty()) {
    for (const auto& name : protocols) {
      if (name == call_url.scheme()) return CallOrigin::local();
    }
  }
  return CallOrigin::remote(call_url);
}

void note_registered_protocol(std::string_view name) {
  std::lock_guard lock(protocols_mutex);
  auto& list = protocol_list();
  for (const auto& n : list) {
    if (n == name) return;
  }
  list.emplace_back(name);
  protocols_version.fetch_add(1, std::memory_order_release);
}

std::vector<std::string> registered_protocols() {
  std::lock_guard lock(protocols_mutex);
  return protocol_list();
}

std::uint64_t registered_protocols_version() {
  return protocols_version.load(std::memory_order_acquire);
}

}  // namespace wendro
