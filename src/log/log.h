// The diagnostic log: one file per start, "shell-<seconds>.log" in the folder "logs" beside the
// executable, one line "[<seconds>] <message>\n" per call. Logging never fails its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wendro {

// The executable's folder + "logs"; the temporary folder + "wendro-logs" when the executable's
// path is unknown or has no parent. Does not create it.
std::filesystem::path logs_dir();

// Creates the folder, deletes the oldest "shell-*.log" files so that at most nine remain, and
// answers the path of this start's file. write_log runs it once per process; it does not write.
std::filesystem::path init_log_file();

// This process's log file (initialising the log on first use).
std::filesystem::path log_file();

// Appends "[" + Unix seconds + "] " + message + "\n" with one write on an O_APPEND descriptor
// (lines from concurrent writers never interleave). Control characters of the message are written as the
// quoted form writes them (without quotes; '"' and '\\' stay as they are), so one call is one line.
// Callable from any thread; silent on failure.
void write_log(std::string_view message);
// Sends the window shell's own lines (platform/core/log_sink.h) to write_log.
void connect_platform_log();

// A text as log lines show values: between double quotes, '"' and '\\' behind a backslash, tab, CR, LF
// and NUL as \t \r \n \0, other control characters (C0, DEL, C1) as \u{hex}.
std::string quoted_form(std::string_view text);

// An optional text: None, or Some( + its quoted form + ).
std::string optional_quoted_form(const std::optional<std::string>& text);

// Whole seconds since 1970 (the fraction dropped); 0 before 1970.
std::int64_t unix_seconds(std::chrono::system_clock::time_point t);

// Test seams. An empty member keeps the product's behaviour (/proc/self/exe, the system clock,
// the system's temporary folder).
struct LogHooks {
  std::function<std::optional<std::filesystem::path>()> exe_path;
  std::function<std::chrono::system_clock::time_point()> now;
  std::function<std::filesystem::path()> temp_dir;
};
// Installs the hooks and forgets this process's log file, so the next write_log initialises again.
// Tests only; not safe while other threads write.
void set_log_hooks(LogHooks hooks);

}  // namespace wendro
