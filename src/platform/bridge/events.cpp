/*
 * Keeps the page's event listeners per webview label and event name, and turns each emitted event
 * into a script that runs their callbacks in the page. Emission checks the name and then posts the
 * delivery onto the main loop. There, deliver snapshots the matching listeners under the
 * registry's lock and hands one script per webview to the sink, which attach_event_target points
 * at each webview's script evaluation. handle_event_command serves the page's listen, unlisten,
 * emit and emit_to calls on top of the same registry.
 */
#include "platform/bridge/events.h"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/bridge/answers.h"
#include "platform/bridge/bridge_args.h"
#include "platform/bridge/delivery.h"
#include "platform/core/app.h"
#include "platform/core/runtime.h"

namespace wendro {
namespace {

// One registry serves the whole process. The mutex guards listeners and sink, while next_id is
// atomic, so listen takes an id before locking. The std::less<> comparators let string_view keys
// be looked up without building strings.
struct Registry {
  std::mutex mutex;
  // webview label -> event name -> listeners in the order registered
  std::map<std::string, std::map<std::string, std::vector<EventListener>, std::less<>>, std::less<>>
      listeners;
  std::atomic<std::uint32_t> next_id{1};
  EventSink sink;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Allows ASCII letters and digits plus - / : _; any other byte, including non-ASCII, makes a name
// invalid.
bool event_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == ':' || c == '_';
}

// Snapshot under the lock, evaluate outside it (a sink may call back into the registry).
void deliver(const std::optional<std::string>& only, const std::string& name, const std::string& payload) {
  auto& r = registry();
  std::vector<std::pair<std::string, std::string>> scripts;
  EventSink sink;
  {
    std::lock_guard lock(r.mutex);
    sink = r.sink;
    for (const auto& [label, events] : r.listeners) {
      // With a target label, only that webview gets a script. Labels whose list was emptied by
      // unlisten are skipped.
      if (only && *only != label) continue;
      auto it = events.find(name);
      if (it == events.end() || it->second.empty()) continue;
      // One script per webview carries all its listeners for this event, in registration order.
      scripts.emplace_back(label, event_script_text(name, it->second, payload));
    }
  }
  // Without a sink the built scripts are dropped, so events emitted before set_event_sink reach no
  // page.
  if (!sink) return;
  for (const auto& [label, script] : scripts) sink(label, script);
}

Result<void> emit(std::optional<std::string> only, std::string_view name, std::string payload) {
  // A bad name fails at once on the calling thread, before anything is queued.
  if (auto checked = check_event_name(name); !checked) return checked;
  // Always through the loop's queue, also on the main thread, so that events keep the order of
  // emission whichever thread emits them.
  auto queued = queue_main([only = std::move(only), name = std::string(name), payload = std::move(payload)] {
    deliver(only, name, payload);
  });
  if (!queued) return fail("no main loop to deliver event " + std::string(name));
  return {};
}

}  // namespace

Result<void> check_event_name(std::string_view name) {
  bool ok = !name.empty();
  for (char c : name) ok = ok && event_char(c);
  if (!ok) {
    return fail("invalid event name " + page_json_text(nlohmann::json(name)) +
                ": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
  }
  return {};
}

Result<void> emit_event(std::string_view name, const nlohmann::json& payload) {
  return emit(std::nullopt, name, page_json_text(payload));
}

// payload_json is taken as JSON text as given and placed into the script without being parsed.
Result<void> emit_event_text(std::string_view name, std::string payload_json) {
  return emit(std::nullopt, name, std::move(payload_json));
}

Result<void> emit_event_to(std::string_view webview_label, std::string_view name,
                           const nlohmann::json& payload) {
  return emit(std::string(webview_label), name, page_json_text(payload));
}

std::uint32_t listen(std::string_view webview_label, std::string_view event, std::uint32_t handler) {
  auto& r = registry();
  // Ids start at 1 and grow by one per listen across all webviews, so the same handler registered
  // twice gets two listeners with different ids.
  const std::uint32_t id = r.next_id.fetch_add(1);
  std::lock_guard lock(r.mutex);
  auto& events = r.listeners[std::string(webview_label)];
  events[std::string(event)].push_back({id, handler});
  return id;
}

void unlisten(std::string_view webview_label, std::string_view event, std::uint32_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // An unknown label, event or id does nothing. Emptied maps and vectors stay in place; deliver
  // and has_listener skip them.
  auto view = r.listeners.find(webview_label);
  if (view == r.listeners.end()) return;
  auto it = view->second.find(event);
  if (it == view->second.end()) return;
  std::erase_if(it->second, [id](const EventListener& l) { return l.id == id; });
}

bool has_listener(std::string_view event) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [label, events] : r.listeners) {
    auto it = events.find(event);
    if (it != events.end() && !it->second.empty()) return true;
  }
  return false;
}

void forget_listeners(std::string_view webview_label) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto view = r.listeners.find(webview_label);
  if (view != r.listeners.end()) r.listeners.erase(view);
}

std::string event_script(std::string_view name, std::span<const EventListener> listeners,
                         const nlohmann::json& payload) {
  return event_script_text(name, listeners, page_json_text(payload));
}

std::string event_script_text(std::string_view name, std::span<const EventListener> listeners,
                              std::string_view payload_json) {
  // If the page has no __SHELL_INTERNALS__ the script returns without effect. The payload is
  // evaluated once into p and shared by every callback.
  std::string script = "(function(){var i=window.__SHELL_INTERNALS__;if(!i)return;var e=";
  script += page_json_text(nlohmann::json(name));
  script += ",p=";
  script += payload_json;
  script += ";";
  for (const auto& l : listeners) {
    // Each listener's handler gets the event name, that listener's own id and the payload, so two
    // listeners give two runCallback calls.
    script += "i.runCallback(" + std::to_string(l.handler) + ",{event:e,id:" + std::to_string(l.id) +
              ",payload:p});";
  }
  script += "})();";
  return script;
}

void set_event_sink(EventSink sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Replaces any previous sink; a delivery that already copied the old sink still uses it.
  r.sink = std::move(sink);
}

void attach_event_target(const AppHandle& app) {
  set_event_sink([app](std::string_view label, const std::string& script) {
    // A label for which app.webview answers null is skipped.
    if (auto* view = app.webview(label)) view->eval_script(script);
  });
}

// Answers false for an unknown command without touching the resolver; true means the call was
// answered.
bool handle_event_command(std::string_view command, InvokeCall& call) {
  const auto& args = call.args;
  const std::string& name = call.name;
  auto event_name = [&]() -> Result<std::string> {
    auto event = text_arg(args, name, "event");
    if (!event) return event;
    if (auto checked = check_event_name(*event); !checked) return fail(checked.error());
    return event;
  };
  auto payload_of = [&] {
    // An absent payload, or arguments that are not an object, give null.
    auto it = args.is_object() ? args.find("payload") : args.end();
    return (args.is_object() && it != args.end()) ? *it : nlohmann::json(nullptr);
  };
  // {kind: "Any"} or a label target; only the label matters here.
  auto target_label = [&]() -> std::optional<std::string> {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("target");
    if (it == args.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
      auto label = it->find("label");
      if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
    // Any other target shape, such as {kind: "Any"} or a label that is not a string, yields no
    // label.
    return std::nullopt;
  };

  if (command == "listen") {
    auto event = event_name();
    // The comma operator rejects and then returns true: the call was handled, only with an error.
    if (!event) return call.resolver.reject(event.error()), true;
    auto handler = count_arg(args, name, "handler");
    if (!handler) return call.resolver.reject(handler.error()), true;
    // Listeners are recorded under the calling webview's label, and the page gets the new id back.
    call.resolver.resolve(listen(call.webview_label, *event, *handler));
    return true;
  }
  if (command == "unlisten") {
    auto event = event_name();
    if (!event) return call.resolver.reject(event.error()), true;
    auto id = count_arg(args, name, "eventId");
    if (!id) return call.resolver.reject(id.error()), true;
    unlisten(call.webview_label, *event, *id);
    call.resolver.resolve(nullptr);
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    auto event = event_name();
    if (!event) return call.resolver.reject(event.error()), true;
    // When emit_to gives no usable label, only stays empty and the event goes to every webview, as
    // with emit.
    std::optional<std::string> only = command == "emit_to" ? target_label() : std::nullopt;
    auto sent = only ? emit_event_to(*only, *event, payload_of()) : emit_event(*event, payload_of());
    // The page learns only whether the event was queued, not whether any listener ran.
    call.resolver.answer(sent);
    return true;
  }
  return false;
}

}  // namespace wendro
