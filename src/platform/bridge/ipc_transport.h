// The transport of calls: POSTs to the command scheme, decoded into calls, and their answers.
//
// Threads: decode_ipc_request runs on the main thread (the engine's scheme handler);
// parse_call_args on any thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/base/result.h"
#include "platform/bridge/answers.h"
#include "platform/bridge/delivery.h"
#include "platform/core/port.h"

namespace wendro {

// Calls travel as POSTs to this scheme: "ipc://localhost/" + the URI-encoded name. WebKitGTK sends
// a page's requests for http://*.localhost to the network and serves only custom schemes itself,
// so the host form cannot be used here. There is no second channel: the engine's script messages
// carry no sending document, so their origin cannot be known.
inline constexpr std::string_view IPC_SCHEME = "ipc";

// A request with a different key: it is never answered.
struct IpcDropped {};
// A decoded call, the immediate answer (OPTIONS, 405, a refused request), or nothing at all. The key
// is checked before the body is read; a body over MAX_CALL_BYTES is refused unread, and JSON is
// left in `json_args` for parse_call_args.
using IpcDecoded = std::variant<InvokeMessage, port::SchemeResponse, IpcDropped>;
IpcDecoded decode_ipc_request(const port::SchemeRequest& request);
port::SchemeResponse ipc_response(const InvokeResponse& response);
// A bridge error of the transport itself (status 400, text body).
port::SchemeResponse ipc_refusal(std::string text);

// Parses `json_args` into `args` within the size and depth limits (any thread).
Result<void> parse_call_args(InvokeMessage& message);

}  // namespace wendro
