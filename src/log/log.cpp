#include "log/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/log_sink.h"

namespace wendro {
namespace fs = std::filesystem;
namespace {

// Never destroyed: tasks and the keyboard-hook thread may still log while the process exits.
LogHooks& g_hooks = *new LogHooks;
std::mutex g_init_mutex;
// Written once under g_init_mutex, then only read. Paths replaced by set_log_hooks are kept
// alive (tests only), so a reader never holds a dangling pointer.
std::atomic<const fs::path*> g_file{nullptr};
std::vector<std::unique_ptr<fs::path>>& g_files = *new std::vector<std::unique_ptr<fs::path>>;

// The descriptor write_log keeps open, and the path it was opened for.
struct OpenLog {
  const fs::path* path = nullptr;
  int fd = -1;
};
std::mutex g_open_mutex;
OpenLog g_open;

std::int64_t now_seconds() {
  return unix_seconds(g_hooks.now ? g_hooks.now() : std::chrono::system_clock::now());
}

std::optional<fs::path> exe_path() {
  if (g_hooks.exe_path) return g_hooks.exe_path();
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

fs::path temp_dir() {
  if (g_hooks.temp_dir) return g_hooks.temp_dir();
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid text.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

bool is_log_name(const std::string& name) {
  return name.size() >= 10 && name.starts_with("shell-") && name.ends_with(".log") && valid_utf8(name);
}

void remove_old_logs(const fs::path& folder) {
  struct Old {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Old> kept;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_log_name(it->path().filename().string())) continue;
    std::error_code time_ec;
    auto written = it->last_write_time(time_ec);
    if (time_ec) continue;
    kept.push_back({it->path(), written});
  }
  if (kept.size() < 10) return;
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Old& a, const Old& b) { return a.written < b.written; });
  for (size_t i = 0; i < kept.size() - 9; ++i) ::unlink(kept[i].path.c_str());
}

const fs::path& current_file() {
  if (auto* p = g_file.load(std::memory_order_acquire)) return *p;
  std::lock_guard lock(g_init_mutex);
  if (auto* p = g_file.load(std::memory_order_acquire)) return *p;
  g_files.push_back(std::make_unique<fs::path>(init_log_file()));
  g_file.store(g_files.back().get(), std::memory_order_release);
  return *g_files.back();
}

// Control characters as visible escapes; inside a quoted form '"' and '\\' as well.
enum class Quoting { control_only, quotes_and_backslashes };

// Bytes that may begin an escape: C0 controls, DEL, the lead byte of the C1 controls, and the quoted
// form's two.
bool may_escape(unsigned char c, Quoting quoting) {
  return c < 0x20 || c == 0x7F || c == 0xC2 ||
         (quoting == Quoting::quotes_and_backslashes && (c == '"' || c == '\\'));
}

void append_escaped(std::string& out, std::string_view text, Quoting quoting) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Runs of ordinary bytes go in whole.
    size_t run = i;
    while (run < text.size() && !may_escape(static_cast<unsigned char>(text[run]), quoting)) ++run;
    out.append(text.substr(i, run - i));
    if (run == text.size()) return;
    i = run;
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
      case '\\':
        if (quoting == Quoting::quotes_and_backslashes) out += '\\';
        out += static_cast<char>(c);
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    unsigned code = 0;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      code = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F in UTF-8
    } else {
      out += static_cast<char>(c);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code);
    out += buf;
  }
}

}  // namespace

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return s < 0 ? 0 : s;
}

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  append_escaped(out, text, Quoting::quotes_and_backslashes);
  out += '"';
  return out;
}

std::string optional_quoted_form(const std::optional<std::string>& text) {
  return text ? "Some(" + quoted_form(*text) + ")" : std::string("None");
}

fs::path logs_dir() {
  auto exe = exe_path();
  if (exe && exe->has_parent_path()) return exe->parent_path() / "logs";
  return temp_dir() / "wendro-logs";
}

fs::path init_log_file() {
  auto started = now_seconds();
  auto folder = logs_dir();
  std::error_code ec;
  fs::create_directories(folder, ec);
  remove_old_logs(folder);
  return folder / ("shell-" + std::to_string(started) + ".log");
}

fs::path log_file() {
  return current_file();
}

void write_log(std::string_view message) {
  const fs::path& file = current_file();
  std::string line = "[" + std::to_string(now_seconds()) + "] ";
  // Texts from a page end up here: a line feed of theirs must not start a line that looks like ours.
  append_escaped(line, message, Quoting::control_only);
  line += '\n';
  // The file stays open between lines: a command that logs at every call would otherwise pay an open and
  // a close each time. A file removed or replaced meanwhile is opened again at its path.
  std::lock_guard lock(g_open_mutex);
  struct stat st {};
  if (g_open.fd >= 0 && (g_open.path != &file || ::fstat(g_open.fd, &st) != 0 || st.st_nlink == 0)) {
    ::close(g_open.fd);
    g_open.fd = -1;
  }
  if (g_open.fd < 0) {
    int fd;
    do {
      fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    g_open = {&file, fd};
  }
  // One write of the whole line: O_APPEND makes it land whole after whatever others wrote.
  while (::write(g_open.fd, line.data(), line.size()) < 0 && errno == EINTR) {
  }
}

void set_log_hooks(LogHooks hooks) {
  std::lock_guard lock(g_init_mutex);
  g_hooks = std::move(hooks);
  g_file.store(nullptr, std::memory_order_release);
}

void connect_platform_log() {
  set_log_sink(&write_log);
}

}  // namespace wendro
