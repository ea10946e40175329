// Events from the shell to the pages: names, the listener registry per webview, delivery.
//
// Threads: emit from any thread; delivery happens on the main thread in the order of emission.
// The registry may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace wendro {

class AppHandle;
struct InvokeCall;

// Letters, digits, "-", "/", ":" and "_"; at least one.
Result<void> check_event_name(std::string_view name);

// Delivers {event, id, payload} to every listener of `name` in every page.
Result<void> emit_event(std::string_view name, const nlohmann::json& payload);
// The same, only to the listeners of the webview labelled `webview_label`.
Result<void> emit_event_to(std::string_view webview_label, std::string_view name,
                           const nlohmann::json& payload);
// emit_event with a payload the caller wrote as JSON text, delivered as written (member order kept).
Result<void> emit_event_text(std::string_view name, std::string payload_json);

struct EventListener {
  std::uint32_t id = 0;       // the listener's id, handed to the page
  std::uint32_t handler = 0;  // the page's callback id
};

// Registers the page callback `handler` of the webview for `event`; answers the listener's id.
std::uint32_t listen(std::string_view webview_label, std::string_view event, std::uint32_t handler);
void unlisten(std::string_view webview_label, std::string_view event, std::uint32_t id);
// A webview's document went away with its callbacks.
void forget_listeners(std::string_view webview_label);
// Whether any page listens for `event` now.
bool has_listener(std::string_view event);

// The script that calls each listener in a page.
std::string event_script(std::string_view name, std::span<const EventListener> listeners,
                         const nlohmann::json& payload);
std::string event_script_text(std::string_view name, std::span<const EventListener> listeners,
                              std::string_view payload_json);

// Where delivery scripts go (main thread): install_bridge points it at the application's webviews.
using EventSink = std::function<void(std::string_view webview_label, const std::string& script)>;
void set_event_sink(EventSink sink);
void attach_event_target(const AppHandle& app);

// The event plugin's commands ("listen", "unlisten", "emit", "emit_to"); false for another name.
bool handle_event_command(std::string_view command, InvokeCall& call);

}  // namespace wendro
