// The application's own content origin as this port serves it. WebKitGTK serves only custom schemes
// itself (a page's requests for http://*.localhost go to the network), so the embedded pages live on
// a secure custom scheme of the window shell: "shell://localhost/<path>".
#pragma once

#include <string>
#include <string_view>

#include "platform/core/port.h"

namespace wendro {

class EmbeddedContent;

inline constexpr std::string_view OWN_CONTENT_SCHEME = "shell";
inline constexpr std::string_view OWN_CONTENT_ORIGIN = "shell://localhost";

// The address of an embedded page: "shell://localhost/" + the path (leading "/" optional).
std::string own_content_address(std::string_view path);

// The content type of an embedded asset, from its extension.
std::string_view content_type_for(std::string_view path);

// Answers a request to the own content scheme from the embedded pages alone: the bytes with their
// content type, 404 for a path not in the map, 405 for anything but GET and HEAD. No header lets
// another origin read the bytes.
port::SchemeResponse own_content_response(const EmbeddedContent* content, const port::SchemeRequest& request);

}  // namespace wendro
