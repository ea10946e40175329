// Origin selection: which built-in origin is active, kept between runs in origin.json.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

// The built-in list of origins that may become active; the first is the default.
struct BootstrapFile {
  std::vector<std::string> bootstrap;
};

// The content of origin.json.
struct PersistedState {
  std::string active;
};

struct OriginState {
  std::string active;                  // as last accepted or read, untrimmed
  std::vector<std::string> bootstrap;  // never empty
  std::filesystem::path origin_file;   // fixed at load
};

// Both records accept {"<key>": value} (other keys skipped) or [value]; anything else fails: the key twice
// or missing, a value of another type, an array of another length, trailing text, a byte-order mark,
// invalid UTF-8. The error text is for tests; callers fall back without reporting it.
Result<BootstrapFile> parse_bootstrap_file(std::string_view text);
Result<PersistedState> parse_persisted_state(std::string_view text);
// Compact form: {"active":"<origin>"} with JSON string escaping, no line feed.
std::string serialize_persisted_state(const PersistedState& state);

// The most that is read of origin.json; a longer file is unreadable.
inline constexpr std::size_t ORIGIN_FILE_LIMIT = 64 * 1024;

// Reads the bootstrap list and origin.json afresh, creating the data folder. Fails only when the folder
// cannot be found or created. Never logs.
Result<OriginState> load_origin_state();
// Removes the temporary files that writes of origin.json cut short by the end of an earlier run left in
// its folder; answers how many. Setup runs it once, before the first load.
std::size_t remove_interrupted_origin_writes();
// The active origin as origin.json says now; PRODUCTION_ORIGIN when the state cannot be loaded.
std::string current_origin();

// Makes `candidate` the active origin when it is an https origin in the bootstrap list or on a sub-domain of
// one of its hosts, then writes origin.json. A failed write is answered as the error, with the state
// already changed and origin.json as it was.
Result<void> set_active(OriginState& state, std::string_view candidate);

// The body of the command that lets the page change the active origin; the caller holds the state's lock.
inline Result<void> set_active_origin(OriginState& state, std::string_view target) {
  return set_active(state, target);
}

}  // namespace wendro
