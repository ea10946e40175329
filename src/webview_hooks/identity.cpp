#include "webview_hooks/identity.h"

#include <system_error>

#include "config/app_config.h"
#include "log/log.h"
#include "platform/core/files.h"
#include "platform/plugins/path/paths.h"

namespace wendro {
namespace {

// An Exec argument in double quotes: the quoting rules escape " ` $ \ inside quotes, the string-value
// rules then double every backslash, and a literal % is written %%.
std::string exec_quoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
        quoted += "\\n";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

Result<std::filesystem::path> desktop_entry_path() {
  auto base = data_home();
  if (!base) return fail(base.error());
  return *base / "applications" / (std::string(APP_IDENTIFIER) + ".desktop");
}

std::string desktop_entry_text(const std::filesystem::path& exe, const ExecLines& exec_lines) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(PRODUCT_NAME) + "\n" +
         (exec_lines ? exec_lines(exe) : "Exec=" + exec_quoted(exe.string()) + "\n") +
         "Terminal=false\n"
         "StartupWMClass=" +
         std::string(APP_IDENTIFIER) + "\n";
}

void notification_setup(port::Identity* identity, const ExecLines& exec_lines) {
  Result<void> named =
      identity != nullptr ? identity->set_application_id(APP_IDENTIFIER) : fail("no platform identity hook");
  if (named) {
    write_log("notification_setup: process application id set");
  } else {
    write_log("notification_setup: set application id failed: " + named.error());
  }

  // The desktop entry that names the id, written whether or not the port took the id.
  auto path = desktop_entry_path();
  if (!path) {
    write_log("notification_setup: desktop entry write failed: " + path.error());
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) {
    write_log("notification_setup: desktop entry write failed: cannot create " +
              path->parent_path().string() + ": " + ec.message());
    return;
  }
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = "wendro";  // the entry still names the application; its command is a guess
  const std::string text = desktop_entry_text(exe, exec_lines);
  // An entry that already reads the same stays: a rewrite costs a flush to disk at every start. Anything
  // unreadable (a link, a larger file) is left to the write, which refuses or replaces it.
  auto current = read_file_beneath(path->parent_path(), path->filename(), text.size() + 1);
  if (!current || !*current || **current != text) {
    // Replaced whole, so a reader never meets half an entry.
    auto written = replace_file(*path, text);
    if (!written) {
      write_log("notification_setup: desktop entry write failed: " + written.error());
      return;
    }
  }
  write_log("notification_setup: application id registered in " + path->string());
}

}  // namespace wendro
