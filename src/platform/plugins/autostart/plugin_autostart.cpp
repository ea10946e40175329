// The autostart plugin: the program starts with the user's session through its XDG autostart entry.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/bridge/bridge.h"
#include "platform/core/files.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/autostart/autostart.h"
#include "platform/plugins/desktop_plugins.h"
#include "platform/plugins/path/path_ops.h"

namespace wendro {
namespace autostart {
namespace {

constexpr std::uint64_t kConfigDirectory = 3;  // the base folder number of the config home

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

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

Result<std::filesystem::path> entry_path(std::string_view name) {
  auto file = paths::resolve_directory(kConfigDirectory, "autostart/" + std::string(name) + ".desktop",
                                       paths::current_path_environment({}));
  if (!file) return fail(file.error());
  return std::filesystem::path(*file);
}

Result<void> enable(const std::filesystem::path& entry, std::string_view name, const std::string& program,
                    const std::vector<std::string>& args) {
  return replace_file_beneath(entry.parent_path(), entry.filename(), entry_text(name, program, args), 0644);
}

Result<void> disable(const std::filesystem::path& entry) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(entry, error);
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() == std::filesystem::file_type::directory)
    return fail("not an autostart entry: " + entry.string());
  std::filesystem::remove(entry, error);
  if (error) return fail("cannot remove " + entry.string() + ": " + error.message());
  return {};
}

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

Result<bool> is_enabled(const std::filesystem::path& entry) {
  std::error_code error;
  const auto status = std::filesystem::status(entry, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (status.type() != std::filesystem::file_type::regular)
    return fail("not an autostart entry: " + entry.string());
  std::ifstream in(entry, std::ios::binary);
  if (!in) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail("cannot read " + entry.string() + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return approved(text.str());
}

}  // namespace autostart

namespace {

// The running program's own file.
std::string program_path() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.string();
}

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}
  std::string_view name() const override { return "autostart"; }

  // Main thread, for an admitted call.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    if (command != "enable" && command != "disable" && command != "is_enabled") return false;
    const std::string& product = app.config().settings.product_name;
    auto entry = autostart::entry_path(product);
    if (!entry) {
      call.resolver.reject(entry.error());
      return true;
    }
    if (command == "is_enabled") {
      auto on = autostart::is_enabled(*entry);
      call.resolver.answer(on ? Result<nlohmann::json>(nlohmann::json(*on))
                              : Result<nlohmann::json>(fail(on.error())));
    } else if (command == "enable") {
      const std::string program = program_path();
      if (program.empty())
        call.resolver.reject("cannot tell the program's own file");
      else
        call.resolver.answer(autostart::enable(*entry, product, program, args_));
    } else {
      call.resolver.answer(autostart::disable(*entry));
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
