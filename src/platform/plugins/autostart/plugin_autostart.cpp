// The autostart plugin: the program starts with the user's session through its XDG autostart entry.

#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/bridge/bridge.h"
#include "platform/core/port.h"
#include "platform/core/runtime.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/autostart/autostart.h"
#include "platform/plugins/desktop_plugins.h"
#include "platform/plugins/path/path_ops.h"

namespace wendro {
namespace autostart {
namespace {

constexpr std::uint64_t kConfigDirectory = 3;  // the base folder number of the config home

// Only spaces, tabs and carriage returns are stripped, the last for CRLF files; an all-blank line
// gives an empty string.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Traced: "my app" becomes "\"my app\""; "50%" becomes "50%%" unquoted, since '%' alone does not
// force quotes; "a$b" becomes "\"a\\$b\"" and then, with the backslash doubled below,
// "\"a\\\\$b\""; an empty argument becomes "\"\"". A single quote forces quoting but is not
// escaped.
std::string exec_argument(std::string_view arg, bool always_quote) {
  std::string escaped;
  bool quote = always_quote || arg.empty();
  for (char c : arg) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr) quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  std::string out = quote ? "\"" + escaped + "\"" : escaped;
  // A value of a desktop entry is itself escaped: each backslash is written twice.
  std::string value;
  for (char c : out) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string entry_text(std::string_view name, const std::string& program,
                       const std::vector<std::string>& args) {
  // The program is always quoted, so even a plain path appears in quotes, followed by each
  // argument quoted only as needed.
  std::string exec = exec_argument(program, true);
  for (const auto& a : args) exec += " " + exec_argument(a);
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.0\n";
  text += "Name=" + std::string(name) + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "StartupNotify=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// The config home follows the current process environment; the name is joined as given.
Result<std::filesystem::path> entry_path(std::string_view name) {
  auto file = paths::resolve_directory(kConfigDirectory, "autostart/" + std::string(name) + ".desktop",
                                       paths::current_path_environment({}));
  if (!file) return fail(file.error());
  return std::filesystem::path(*file);
}

// Only keys of the [Desktop Entry] group count, and values match exactly, so "Hidden=True" does
// not turn the entry off; "Hidden = true" does, since key and value are trimmed. A last line
// without a newline is still read.
bool approved(std::string_view entry_text) {
  bool in_main_group = false;
  while (!entry_text.empty()) {
    const auto end = entry_text.find('\n');
    const std::string t = trim(entry_text.substr(0, end));
    entry_text.remove_prefix(end == std::string_view::npos ? entry_text.size() : end + 1);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      in_main_group = t == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(t).substr(0, eq));
    const std::string value = trim(std::string_view(t).substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

namespace {

// The port's service, found on the main thread; `fn` runs there with it.
template <class F>
auto with_service(const AppHandle& app, F fn) -> std::invoke_result_t<F, port::Autostart&> {
  using R = std::invoke_result_t<F, port::Autostart&>;
  // ask_main runs the lambda on the main thread and the caller waits for it, so the captured
  // references stay valid; a failure of ask_main itself is passed on.
  auto answer = ask_main([&app, &fn]() -> R {
    port::Port* p = app.port();
    port::Autostart* service = p != nullptr ? p->autostart() : nullptr;
    if (service == nullptr) return fail(std::string(kNotAvailable));
    return fn(*service);
  });
  if (!answer) return fail(answer.error());
  return std::move(*answer);
}

}  // namespace

Result<bool> is_enabled(const AppHandle& app, std::string_view name) {
  auto entry = entry_path(name);
  if (!entry) return fail(entry.error());
  return with_service(app, [&](port::Autostart& service) -> Result<bool> {
    auto text = service.read_entry(entry->string());
    if (!text) return fail(text.error());
    // A missing entry answers false, not an error.
    return text->has_value() && approved(**text);
  });
}

Result<void> enable(const AppHandle& app, std::string_view name, const std::vector<std::string>& args) {
  auto entry = entry_path(name);
  if (!entry) return fail(entry.error());
  return with_service(app, [&](port::Autostart& service) -> Result<void> {
    // The program file is read again on each enable, so the entry names the binary running now.
    const std::string program = service.program_file();
    if (program.empty()) return fail("cannot tell the program's own file");
    return service.write_entry(entry->string(), entry_text(name, program, args));
  });
}

Result<void> disable(const AppHandle& app, std::string_view name) {
  auto entry = entry_path(name);
  if (!entry) return fail(entry.error());
  // Removing goes through the same service, so a port without one fails with kNotAvailable.
  return with_service(app, [&](port::Autostart& service) { return service.remove_entry(entry->string()); });
}

}  // namespace autostart

namespace {

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string_view name() const override { return "autostart"; }

  // Main thread, for an admitted call.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    // False for any other command, leaving it to whoever handles it next.
    if (command != "enable" && command != "disable" && command != "is_enabled") return false;
    // The product name is the entry name, so two apps with the same product name share one entry.
    const std::string& product = app.config().settings.product_name;
    if (command == "is_enabled") {
      auto on = autostart::is_enabled(app, product);
      call.resolver.answer(on ? Result<nlohmann::json>(nlohmann::json(*on))
                              : Result<nlohmann::json>(fail(on.error())));
    } else if (command == "enable") {
      // The entry always gets the launcher arguments given at construction, not arguments from the
      // call.
      call.resolver.answer(autostart::enable(app, product, args_));
    } else {
      call.resolver.answer(autostart::disable(app, product));
    }
    return true;
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launcher_args) {
  return std::make_unique<AutostartPlugin>(std::move(launcher_args));
}

}  // namespace wendro
