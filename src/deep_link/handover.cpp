/*
 * Packs the single-instance hand-over: a later start joins its working folder and arguments with
 * "|" (plus one NUL for WM_COPYDATA), and the running instance checks dwData and splits the text
 * back. The Windows object names are the application identifier plus fixed suffixes.
 */
#include "deep_link/handover.h"

#include "platform/url/utf8.h"

namespace wendro::deep_link {

// The folder goes first and each argument is preceded by "|": folder "/w" with {"a","b"} gives
// "/w|a|b", and no arguments give the folder alone.
std::string join_handover_text(std::string_view cwd, const std::vector<std::string>& args) {
  std::string text(cwd);
  for (const auto& arg : args) {
    text += '|';
    text += arg;
  }
  return text;
}

HandoverArgs split_handover_text(std::string_view text) {
  if (auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  const std::string clean = url::encode_utf8(url::decode_utf8(text));
  HandoverArgs out;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t bar = clean.find('|', start);
    std::string part = clean.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) {
      out.cwd = std::move(part);
      first = false;
    } else {
      out.args.push_back(std::move(part));
    }
    // The loop takes one more part after the last bar, so "x|" yields cwd "x" and one empty
    // argument, and empty text yields an empty cwd and no arguments.
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

std::string single_instance_mutex_name(std::string_view app_id) {
  return std::string(app_id) + "-sim";
}

std::string single_instance_class_name(std::string_view app_id) {
  return std::string(app_id) + "-sic";
}

std::string single_instance_window_name(std::string_view app_id) {
  return std::string(app_id) + "-siw";
}

std::string copydata_block(std::string_view cwd, const std::vector<std::string>& args) {
  std::string block = join_handover_text(cwd, args);
  block += '\0';
  return block;
}

std::optional<HandoverArgs> read_copydata(std::uint64_t dw_data, std::string_view block) {
  if (dw_data != kCopyDataHandover) return std::nullopt;
  return split_handover_text(block);
}

}  // namespace wendro::deep_link
