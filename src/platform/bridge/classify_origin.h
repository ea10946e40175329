// Where a call comes from: the own content (Local) or a web page (Remote), and the content schemes
// the webviews serve.
//
// Threads: any; the list of registered schemes is written on the main thread and read under a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access/call_origin.h"
#include "platform/url/url.h"

namespace wendro {

// `frontend_url`: the configured front-end URL, or nothing when the front end is a folder.
// `protocols`: the URI-scheme protocols registered with the webview. Local is only the embedded
// pages' origin "shell://localhost", the front end's origin and a registered content scheme's exact
// origin "<scheme>://localhost"; http(s) on a
// localhost name never is (any local process may listen there).
CallOrigin classify_call_origin(const url::Url& call_url, const std::optional<url::Url>& frontend_url,
                                std::span<const std::string> protocols);

// The protocol names the webviews serve (main thread writes; read under a lock).
void note_registered_protocol(std::string_view name);
std::vector<std::string> registered_protocols();
// Changes whenever the list does: a classification made at one version holds while it stays.
std::uint64_t registered_protocols_version();

}  // namespace wendro
