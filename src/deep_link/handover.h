// The single-instance hand-over: what a later start sends to the running instance ("cwd|arg0|arg1…"),
// how the running instance reads it back, and the names of the Windows objects that carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendro::deep_link {

struct HandoverArgs {
  std::string cwd;
  std::vector<std::string> args;  // the executable path first
};

// The working folder and the arguments joined by "|", without a terminator.
std::string join_handover_text(std::string_view cwd, const std::vector<std::string>& args);
// The text up to its first NUL (all of it when there is none), invalid UTF-8 replaced, split at every
// "|": the first part is the working folder. An argument that held "|" comes back as two.
HandoverArgs split_handover_text(std::string_view text);

// Windows: the named mutex, the hidden window's class and title, from the application identifier.
std::string single_instance_mutex_name(std::string_view app_id);
std::string single_instance_class_name(std::string_view app_id);
std::string single_instance_window_name(std::string_view app_id);

// Windows: WM_COPYDATA's dwData for a hand-over, and its block (the text and one NUL, which cbData counts).
inline constexpr std::uint64_t kCopyDataHandover = 1542;
std::string copydata_block(std::string_view cwd, const std::vector<std::string>& args);
// The hand-over a WM_COPYDATA carries; nothing when dwData is another.
std::optional<HandoverArgs> read_copydata(std::uint64_t dw_data, std::string_view block);

}  // namespace wendro::deep_link
