// The serialised form of a window's settings and its reader.
#include <cmath>
#include <cstdio>
#include <set>

#include "config/app_config.h"

namespace wendro {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Every setting with its key, in the record's order; `f` is called as f(key, field).
template <class W, class F>
void visit_fields(W& w, F&& f) {
  f("label", w.label);
  f("create", w.create);
  f("url", w.url);
  f("userAgent", w.user_agent);
  f("dragDropEnabled", w.drag_drop_enabled);
  f("center", w.center);
  f("x", w.x);
  f("y", w.y);
  f("width", w.width);
  f("height", w.height);
  f("minWidth", w.min_width);
  f("minHeight", w.min_height);
  f("maxWidth", w.max_width);
  f("maxHeight", w.max_height);
  f("preventOverflow", w.prevent_overflow);
  f("resizable", w.resizable);
  f("maximizable", w.maximizable);
  f("minimizable", w.minimizable);
  f("closable", w.closable);
  f("title", w.title);
  f("fullscreen", w.fullscreen);
  f("focus", w.focus);
  f("focusable", w.focusable);
  f("transparent", w.transparent);
  f("maximized", w.maximized);
  f("visible", w.visible);
  f("decorations", w.decorations);
  f("alwaysOnBottom", w.always_on_bottom);
  f("alwaysOnTop", w.always_on_top);
  f("visibleOnAllWorkspaces", w.visible_on_all_workspaces);
  f("contentProtected", w.content_protected);
  f("skipTaskbar", w.skip_taskbar);
  f("windowClassname", w.window_classname);
  f("theme", w.theme);
  f("titleBarStyle", w.title_bar_style);
  f("trafficLightPosition", w.traffic_light_position);
  f("hiddenTitle", w.hidden_title);
  f("acceptFirstMouse", w.accept_first_mouse);
  f("tabbingIdentifier", w.tabbing_identifier);
  f("additionalBrowserArgs", w.additional_browser_args);
  f("shadow", w.shadow);
  f("windowEffects", w.window_effects);
  f("incognito", w.incognito);
  f("parent", w.parent);
  f("proxyUrl", w.proxy_url);
  f("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
  f("browserExtensionsEnabled", w.browser_extensions_enabled);
  f("useHttpsScheme", w.use_https_scheme);
  f("devtools", w.devtools);
  f("backgroundColor", w.background_color);
  f("backgroundThrottling", w.background_throttling);
  f("javascriptDisabled", w.javascript_disabled);
  f("allowLinkPreview", w.allow_link_preview);
  f("disableInputAccessoryView", w.disable_input_accessory_view);
  f("dataDirectory", w.data_directory);
  f("dataStoreIdentifier", w.data_store_identifier);
  f("scrollBarStyle", w.scroll_bar_style);
}

// Each capital becomes '-' plus its lowercase letter, so "dragDropEnabled" becomes
// "drag-drop-enabled". A key with no capital, such as "x", comes back unchanged.
std::string camel_to_kebab(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};
// These tables serve both directions. encode looks a value up by enum, and decode_enum matches the
// JSON text exactly, case included, and lists the names in table order in its error message.
constexpr EnumName<Theme> theme_names[] = {{Theme::light, "light"}, {Theme::dark, "dark"}};
constexpr EnumName<TitleBarStyle> title_bar_style_names[] = {{TitleBarStyle::visible, "visible"},
                                                             {TitleBarStyle::transparent, "transparent"},
                                                             {TitleBarStyle::overlay, "overlay"}};
constexpr EnumName<BackgroundThrottling> throttling_names[] = {{BackgroundThrottling::disabled, "disabled"},
                                                               {BackgroundThrottling::suspend, "suspend"},
                                                               {BackgroundThrottling::throttle, "throttle"}};
constexpr EnumName<ScrollBarStyle> scroll_bar_style_names[] = {
    {ScrollBarStyle::default_style, "default"}, {ScrollBarStyle::fluent_overlay, "fluentOverlay"}};

template <class E, std::size_t N>
std::string_view enum_name(const EnumName<E> (&names)[N], E v) {
  for (const auto& n : names) {
    if (n.value == v) return n.name;
  }
  // A value missing from its table yields an empty view, which encode then writes as "".
  return {};
}

// ---- encoding ----

ojson encode(bool v) {
  return v;
}
ojson encode(const std::string& v) {
  return v;
}
// 9007199254740992 is 2^53. Below it, every whole double converts to int64 exactly, so 1200.0 is
// written as 1200 while 1200.5 stays a double. NaN fails the trunc test and infinity fails the
// bound, so both stay doubles.
ojson encode(double v) {
  // Whole numbers are written as integers ("width": 1200), the form people write by hand.
  if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) return static_cast<std::int64_t>(v);
  return v;
}
ojson encode(const WindowUrl& v) {
  return v.text();
}
ojson encode(const OverflowMargin& v) {
  return ojson{{"width", encode(v.width)}, {"height", encode(v.height)}};
}
ojson encode(const PreventOverflow& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  return encode(std::get<OverflowMargin>(v));
}
ojson encode(const LogicalPosition& v) {
  return ojson{{"x", encode(v.x)}, {"y", encode(v.y)}};
}
ojson encode(const Color& c) {
  char text[10];
  // The alpha is always written, giving 8 hex digits. {255, 0, 0, 255} becomes "#ff0000ff". The
  // buffer fits '#', 8 digits and the terminator.
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  return std::string(text);
}
// This forward declaration lets the WindowEffects encoder use the optional overload defined
// further down.
template <class T>
ojson encode(const std::optional<T>& v);
ojson encode(const WindowEffects& v) {
  // All four keys are always written. Absent optionals appear as null.
  ojson out = ojson::object();
  out["effects"] = v.effects;
  out["state"] = encode(v.state);
  out["radius"] = encode(v.radius);
  out["color"] = encode(v.color);
  return out;
}
ojson encode(Theme v) {
  return std::string(enum_name(theme_names, v));
}
ojson encode(TitleBarStyle v) {
  return std::string(enum_name(title_bar_style_names, v));
}
ojson encode(BackgroundThrottling v) {
  return std::string(enum_name(throttling_names, v));
}
ojson encode(ScrollBarStyle v) {
  return std::string(enum_name(scroll_bar_style_names, v));
}
ojson encode(const std::array<std::uint8_t, 16>& v) {
  ojson out = ojson::array();
  for (auto b : v) out.push_back(b);
  return out;
}
template <class T>
ojson encode(const std::optional<T>& v) {
  // An absent value is written as null. window_config_from_json reads null as leaving the default.
  return v ? encode(*v) : ojson(nullptr);
}

// ---- decoding: each answers nothing on success, else what was expected ----

using Problem = std::optional<std::string>;

Problem decode(const json& j, bool& out) {
  if (!j.is_boolean()) return "expected true or false";
  out = j.get<bool>();
  return {};
}
Problem decode(const json& j, double& out) {
  if (!j.is_number()) return "expected a number";
  out = j.get<double>();
  return {};
}
Problem decode(const json& j, std::string& out) {
  if (!j.is_string()) return "expected a string";
  out = j.get<std::string>();
  return {};
}
Problem decode(const json& j, WindowUrl& out) {
  if (!j.is_string()) return "expected a string";
  std::string text = j.get<std::string>();
  // An absolute URL is external; anything else is a path of the application's own content.
  auto parsed = url::parse_url(text);
  // Whatever parse_url accepts becomes an external URL. Any other text, such as a relative page
  // path, is kept as an application path.
  out = parsed ? WindowUrl::external_url(std::move(parsed).value()) : WindowUrl::app(std::move(text));
  return {};
}
Problem decode_xy(const json& j, const char* a, const char* b, double& x, double& y) {
  std::string expected = std::string("expected an object with the numbers \"") + a + "\" and \"" + b + "\"";
  // The object must have exactly these two keys. An extra key fails with the same message as a
  // missing one or a non-number.
  if (!j.is_object() || j.size() != 2 || !j.contains(a) || !j.contains(b)) return expected;
  if (decode(j.at(a), x) || decode(j.at(b), y)) return expected;
  return {};
}
Problem decode(const json& j, PreventOverflow& out) {
  if (j.is_boolean()) {
    out = j.get<bool>();
    return {};
  }
  OverflowMargin m;
  // Anything that is neither a boolean nor a valid width/height object gets one message covering
  // both accepted forms.
  if (decode_xy(j, "width", "height", m.width, m.height)) {
    return "expected true, false or an object with the numbers \"width\" and \"height\"";
  }
  out = m;
  return {};
}
Problem decode(const json& j, LogicalPosition& out) {
  return decode_xy(j, "x", "y", out.x, out.y);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Alpha defaults to 255, so "#ff8000" and [255, 128, 0] both give {255, 128, 0, 255}. Negative and
// fractional numbers fail is_number_unsigned.
Problem decode(const json& j, Color& out) {
  const char* expected = "expected \"#rrggbb\", \"#rrggbbaa\" or an array of 3 or 4 numbers from 0 to 255";
  std::uint8_t c[4] = {0, 0, 0, 255};
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return expected;
    for (std::size_t i = 1; i < s.size(); i += 2) {
      int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
      if (hi < 0 || lo < 0) return expected;
      // i takes the values 1, 3, 5 and 7, so i / 2 selects channels 0 to 3.
      c[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
  } else if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number_unsigned() || j[i].get<std::uint64_t>() > 255) return expected;
      c[i] = static_cast<std::uint8_t>(j[i].get<std::uint64_t>());
    }
  } else {
    return expected;
  }
  // out is written only after every check has passed.
  out = Color{c[0], c[1], c[2], c[3]};
  return {};
}
template <class T>
Problem decode(const json& j, std::optional<T>& out);
Problem decode(const json& j, WindowEffects& out) {
  // Keys left out keep WindowEffects' defaults. An unknown key fails at once.
  if (!j.is_object()) return "expected an object";
  WindowEffects e;
  for (const auto& [key, v] : j.items()) {
    Problem p;
    if (key == "effects") {
      if (!v.is_array()) return "\"effects\": expected an array of strings";
      for (const auto& item : v) {
        if (!item.is_string()) return "\"effects\": expected an array of strings";
        e.effects.push_back(item.get<std::string>());
      }
    } else if (key == "state") {
      p = decode(v, e.state);
    } else if (key == "radius") {
      p = decode(v, e.radius);
    } else if (key == "color") {
      p = decode(v, e.color);
    } else {
      return "unknown key \"" + key + "\"";
    }
    // A nested problem is prefixed with its key, e.g. "\"color\": expected ...".
    if (p) return "\"" + key + "\": " + *p;
  }
  out = std::move(e);
  return {};
}
template <class E, std::size_t N>
Problem decode_enum(const json& j, const EnumName<E> (&names)[N], E& out) {
  // The message is built before matching. For Theme it reads: expected one of "light", "dark".
  std::string expected = "expected one of";
  for (std::size_t i = 0; i < N; ++i)
    expected += std::string(i ? ", \"" : " \"") + std::string(names[i].name) + "\"";
  if (!j.is_string()) return expected;
  for (const auto& n : names) {
    if (j.get_ref<const std::string&>() == n.name) {
      out = n.value;
      return {};
    }
  }
  return expected;
}
Problem decode(const json& j, Theme& out) {
  return decode_enum(j, theme_names, out);
}
Problem decode(const json& j, TitleBarStyle& out) {
  return decode_enum(j, title_bar_style_names, out);
}
Problem decode(const json& j, BackgroundThrottling& out) {
  return decode_enum(j, throttling_names, out);
}
Problem decode(const json& j, ScrollBarStyle& out) {
  return decode_enum(j, scroll_bar_style_names, out);
}
Problem decode(const json& j, std::array<std::uint8_t, 16>& out) {
  const char* expected = "expected an array of 16 numbers from 0 to 255";
  if (!j.is_array() || j.size() != 16) return expected;
  for (std::size_t i = 0; i < 16; ++i) {
    // This writes into out as it checks, so a failure can leave some bytes set. The optional
    // wrapper decodes into a temporary, so a field reached through it is spared those partial
    // writes.
    if (!j[i].is_number_unsigned() || j[i].get<std::uint64_t>() > 255) return expected;
    out[i] = static_cast<std::uint8_t>(j[i].get<std::uint64_t>());
  }
  return {};
}
template <class T>
Problem decode(const json& j, std::optional<T>& out) {
  // Top-level nulls never reach this point, since they are skipped in window_config_from_json.
  // Nested ones, such as "state" inside windowEffects, do.
  if (j.is_null()) {
    out.reset();
    return {};
  }
  // Decoding into a temporary leaves out untouched when the value is rejected.
  T v{};
  if (Problem p = decode(j, v)) return p;
  out = std::move(v);
  return {};
}

// The count 57 must equal the number of calls in visit_fields. More fields make keys.at throw, and
// fewer leave empty keys at the end.
std::array<std::string_view, 57> collect_keys() {
  std::array<std::string_view, 57> keys{};
  std::size_t i = 0;
  WindowConfig w;
  visit_fields(w, [&](std::string_view key, auto&) { keys.at(i++) = key; });
  return keys;
}

}  // namespace

// The key list is filled during static initialisation by visiting a default WindowConfig.
const std::array<std::string_view, 57> window_config_keys = collect_keys();

// Output keys follow visit_fields order in camelCase, because ordered_json keeps insertion order.
nlohmann::ordered_json window_config_to_json(const WindowConfig& window) {
  ojson out = ojson::object();
  visit_fields(window,
               [&](std::string_view key, const auto& field) { out[std::string(key)] = encode(field); });
  return out;
}

Result<WindowConfig> window_config_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("window settings: expected an object");
  // Each key is accepted in both camelCase and kebab-case. std::less<> lets contains take the JSON
  // key directly.
  std::set<std::string, std::less<>> known;
  for (std::string_view key : window_config_keys) {
    known.emplace(key);
    known.emplace(camel_to_kebab(key));
  }
  // Unknown keys are rejected before any value is decoded, so no partial decoding happens.
  for (const auto& [key, v] : value.items()) {
    if (!known.contains(key)) return fail("window settings: unknown key \"" + key + "\"");
  }

  WindowConfig w;
  std::string error;
  visit_fields(w, [&](std::string_view key, auto& field) {
    // After the first error, every later field is skipped, and only that first message is
    // reported.
    if (!error.empty()) return;
    const std::string camel(key);
    const std::string kebab = camel_to_kebab(key);
    auto it = value.find(camel);
    // Only keys containing a capital have a second spelling. Giving both forms, such as "minWidth"
    // and "min-width", is an error.
    if (kebab != camel) {
      auto alt = value.find(kebab);
      if (it != value.end() && alt != value.end()) {
        error = "window setting \"" + camel + "\" is given twice (also as \"" + kebab + "\")";
        return;
      }
      if (it == value.end()) it = alt;
    }
    // A missing or null key leaves WindowConfig's default value in place.
    if (it == value.end() || it->is_null()) return;  // the default stays
    // The message names the key as the input wrote it, e.g. "window setting \"min-width\":
    // expected a number".
    if (Problem p = decode(*it, field)) error = "window setting \"" + it.key() + "\": " + *p;
  });
  if (!error.empty()) return fail(error);
  return w;
}

}  // namespace wendro
