// The window plugin: queries answered from the native window, and the window's own controls.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/core/app.h"
#include "platform/core/shell_config.h"
#include "platform/core/window_inspector.h"
#include "platform/plugins/command_plugin.h"
#include "platform/plugins/core_plugins.h"

namespace wendro {
namespace {

using Answer = Result<nlohmann::json>;

// Returns the first settings entry with this label, or null when the window has none.
const WindowConfig* window_config(const AppHandle& app, std::string_view label) {
  for (const auto& w : app.config().settings.windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// The window a call names ("label"), or the calling window.
Result<WindowHandle> target(const AppHandle& app, const InvokeCall& call) {
  // A "label" argument of the wrong type fails the call; an absent one falls back to the calling
  // window.
  auto label = optional_text_arg(call.args, call.name, "label");
  if (!label) return fail(label.error());
  const std::string name = label->value_or(call.window_label);
  auto window = app.get_window(name);
  if (!window) return fail("window " + name + " not found");
  return *window;
}

Result<WindowInfo> info_of(const AppHandle& app, const WindowHandle& handle) {
  WindowInspector* inspector = window_inspector(app);
  if (!inspector) return fail("window queries are not available on this platform");
  // The inspector works on the port's window, so the label is resolved again, and a failed lookup
  // is reported as not found.
  port::Window* native = app.window(handle.label());
  if (native == nullptr) return fail("window " + handle.label() + " not found");
  auto info = inspector->window_info(*native);
  if (!info) return info;
  // The port cannot tell these apart from resizing; the configuration can.
  if (const WindowConfig* config = window_config(app, handle.label())) {
    // maximizable needs both resizable and the setting, so a fixed-size window never reports
    // maximizable. Without a settings entry, the inspector's own values stand.
    info->maximizable = info->resizable && config->maximizable;
    info->minimizable = config->minimizable;
  }
  return info;
}

// Turns a control's Result<void> into the JSON answer: null on success, the error text otherwise.
Answer done(const Result<void>& r) {
  if (!r) return fail(r.error());
  return nlohmann::json(nullptr);
}

// Reads the port's maximized state first; a failed read fails the toggle without touching the
// window.
Result<void> toggle_maximize(const WindowHandle& w) {
  auto maximized = window_is_maximized(w);
  if (!maximized) return fail(maximized.error());
  return *maximized ? window_unmaximize(w) : window_maximize(w);
}

using WindowQuery = std::function<nlohmann::json(const WindowInfo&)>;

// Read-only queries. Each row maps one field of a freshly fetched WindowInfo to JSON, and
// window_command finds the row by a linear search on the command name.
const std::pair<std::string_view, WindowQuery> kQueries[] = {
    {"scale_factor", [](const WindowInfo& i) { return nlohmann::json(i.scale_factor); }},
    {"inner_position", [](const WindowInfo& i) { return to_json(i.inner_position); }},
    {"outer_position", [](const WindowInfo& i) { return to_json(i.outer_position); }},
    {"inner_size", [](const WindowInfo& i) { return to_json(i.inner_size); }},
    {"outer_size", [](const WindowInfo& i) { return to_json(i.outer_size); }},
    {"is_fullscreen", [](const WindowInfo& i) { return nlohmann::json(i.fullscreen); }},
    {"is_minimized", [](const WindowInfo& i) { return nlohmann::json(i.minimized); }},
    {"is_focused", [](const WindowInfo& i) { return nlohmann::json(i.focused); }},
    {"is_decorated", [](const WindowInfo& i) { return nlohmann::json(i.decorated); }},
    {"is_resizable", [](const WindowInfo& i) { return nlohmann::json(i.resizable); }},
    {"is_maximizable", [](const WindowInfo& i) { return nlohmann::json(i.maximizable); }},
    {"is_minimizable", [](const WindowInfo& i) { return nlohmann::json(i.minimizable); }},
    {"is_closable", [](const WindowInfo& i) { return nlohmann::json(i.closable); }},
    {"is_enabled", [](const WindowInfo& i) { return nlohmann::json(i.enabled); }},
    {"is_always_on_top", [](const WindowInfo& i) { return nlohmann::json(i.always_on_top); }},
    {"title", [](const WindowInfo& i) { return nlohmann::json(i.title); }},
    {"theme",
     [](const WindowInfo& i) { return i.theme ? nlohmann::json(*i.theme) : nlohmann::json(nullptr); }},
    {"current_monitor", [](const WindowInfo& i) { return to_json(i.current_monitor); }},
};

using WindowControl = Result<void> (*)(const WindowHandle&);

// Commands that act on the window. Each gets the target handle, and done turns its result into
// null or an error.
const std::pair<std::string_view, WindowControl> kControls[] = {
    {"close", window_close},
    {"hide", window_hide},
    {"show", window_show},
    {"maximize", window_maximize},
    {"minimize", window_minimize},
    {"unmaximize", window_unmaximize},
    {"unminimize", window_unminimize},
    {"toggle_maximize", toggle_maximize},
    {"start_dragging", window_start_drag},
    {"set_focus", window_focus},
};

// Commands that need no window.
std::optional<Answer> screen_command(const AppHandle& app, std::string_view command, const InvokeCall& call) {
  // get_all_windows needs neither the inspector nor arguments, so it is answered before either is
  // checked.
  if (command == "get_all_windows") return nlohmann::json(app.window_labels());
  const bool screen = command == "primary_monitor" || command == "available_monitors" ||
                      command == "monitor_from_point" || command == "cursor_position";
  if (!screen) return std::nullopt;
  WindowInspector* inspector = window_inspector(app);
  if (command == "monitor_from_point") {
    // Arguments are checked before the inspector, so a bad x or y is reported even where window
    // queries are unavailable.
    auto x = number_arg(call.args, call.name, "x");
    if (!x) return fail(x.error());
    auto y = number_arg(call.args, call.name, "y");
    if (!y) return fail(y.error());
    if (!inspector) return fail("window queries are not available on this platform");
    return to_json(monitor_at(inspector->monitors(), *x, *y));
  }
  if (!inspector) return fail("window queries are not available on this platform");
  if (command == "primary_monitor") return to_json(inspector->primary_monitor());
  if (command == "available_monitors") {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : inspector->monitors()) list.push_back(to_json(m));
    return list;
  }
  // Only cursor_position gets this far: the screen flag admits four commands, and the other three
  // return above.
  auto cursor = inspector->cursor_position();
  if (!cursor) return fail(cursor.error());
  return to_json(*cursor);
}

// Main thread (the bridge delivers there): requests run at once, queries read the window directly.
std::optional<Result<nlohmann::json>> window_command(const AppHandle& app, std::string_view command,
                                                     const InvokeCall& call) {
  // Screen commands are tried first; none of their names appear in the tables below.
  if (auto answer = screen_command(app, command, call)) return answer;

  auto control = std::find_if(std::begin(kControls), std::end(kControls),
                              [&](const auto& c) { return c.first == command; });
  auto query = std::find_if(std::begin(kQueries), std::end(kQueries),
                            [&](const auto& q) { return q.first == command; });
  // Commands handled by their own branches below instead of through the tables.
  const bool own =
      command == "is_maximized" || command == "is_visible" || command == "internal_toggle_maximize";
  // nullopt marks the command as not this plugin's.
  if (control == std::end(kControls) && query == std::end(kQueries) && !own) return std::nullopt;

  auto window = target(app, call);
  if (!window) return Answer(fail(window.error()));
  // Controls need no WindowInfo, so they run before the inspector is consulted.
  if (control != std::end(kControls)) return done(control->second(*window));
  // The port's own answers: they already account for a request the window manager has not applied yet.
  if (command == "is_maximized") {
    auto r = window_is_maximized(*window);
    return r ? Answer(nlohmann::json(*r)) : Answer(fail(r.error()));
  }
  if (command == "is_visible") {
    auto r = window_is_visible(*window);
    return r ? Answer(nlohmann::json(*r)) : Answer(fail(r.error()));
  }
  // Fetched once, for both the drag-region toggle and the table queries.
  auto info = info_of(app, *window);
  if (command == "internal_toggle_maximize") {
    // The drag region's double press: only a window that may be maximized toggles.
    if (info && !info->maximizable) return Answer(nlohmann::json(nullptr));
    return done(toggle_maximize(*window));
  }
  if (!info) return Answer(fail(info.error()));
  // query is a valid row here, because every other command name has already returned.
  return Answer(query->second(*info));
}

}  // namespace

std::unique_ptr<Plugin> window_plugin() {
  return command_plugin("window", window_command);
}

}  // namespace wendro
