#include "origin/origin_state.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "config/app_config.h"
#include "config/origins.h"
#include "log/log.h"
#include "platform/core/files.h"
#include "platform/plugins/path/paths.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

using json = nlohmann::json;

constexpr const char* kOriginFileName = "origin.json";

// Parses `text` as one of the two records and answers the value stored under `key`, untyped.
Result<json> record_value(std::string_view text, const char* key) {
  // The JSON library would skip a byte-order mark silently; the file format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark before the value");
  // It also stops at a NUL byte as if the input ended there. A raw NUL is never valid JSON (inside a string
  // it must be escaped), so any NUL fails the text.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");
  int key_count = 0;
  auto count_key = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 keys belong to the top-level object; a repeated record key must fail, not keep the last value.
    if (event == json::parse_event_t::key && depth == 1 && parsed == key) ++key_count;
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), count_key, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("not a JSON text (syntax, trailing text or invalid UTF-8)");
  if (doc.is_object()) {
    if (key_count > 1) return fail(std::string("duplicate key \"") + key + "\"");
    auto it = doc.find(key);
    if (it == doc.end()) return fail(std::string("missing key \"") + key + "\"");
    return std::move(*it);
  }
  if (doc.is_array()) {
    if (doc.size() != 1) return fail("an array must hold exactly one value");
    return std::move(doc[0]);
  }
  return fail("expected an object or an array");
}

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

std::string_view strip_leading(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

BootstrapFile builtin_bootstrap() {
  auto parsed = parse_bootstrap_file(BOOTSTRAP_TEXT);
  if (!parsed || parsed->bootstrap.empty()) return BootstrapFile{{std::string(PRODUCTION_ORIGIN)}};
  return std::move(parsed).value();
}

}  // namespace

Result<BootstrapFile> parse_bootstrap_file(std::string_view text) {
  auto value = record_value(text, "bootstrap");
  if (!value) return Error{value.error()};
  if (!value->is_array()) return fail("\"bootstrap\" must be a list of strings");
  BootstrapFile file;
  for (const auto& entry : *value) {
    if (!entry.is_string()) return fail("\"bootstrap\" must be a list of strings");
    file.bootstrap.push_back(entry.get<std::string>());
  }
  return file;
}

Result<PersistedState> parse_persisted_state(std::string_view text) {
  auto value = record_value(text, "active");
  if (!value) return Error{value.error()};
  if (!value->is_string()) return fail("\"active\" must be a string");
  return PersistedState{value->get<std::string>()};
}

std::string serialize_persisted_state(const PersistedState& state) {
  // Replacing is for texts that are not UTF-8, which no accepted origin is (it came through the URL parser).
  return json{{"active", state.active}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<OriginState> load_origin_state() {
  BootstrapFile bootstrap = builtin_bootstrap();
  auto folder = app_local_data_dir(APP_IDENTIFIER);
  if (!folder) return Error{folder.error()};
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail("cannot create " + folder->string() + ": " + ec.message());

  OriginState state;
  state.origin_file = *folder / kOriginFileName;
  state.active = bootstrap.bootstrap.front();
  // A link, a pipe, a device or an oversized file counts as unreadable like any other damage.
  if (auto text = read_file_beneath(*folder, kOriginFileName, ORIGIN_FILE_LIMIT); text && *text) {
    if (auto persisted = parse_persisted_state(**text)) state.active = std::move(persisted->active);
  }
  state.bootstrap = std::move(bootstrap.bootstrap);
  return state;
}

std::size_t remove_interrupted_origin_writes() {
  auto folder = app_local_data_dir(APP_IDENTIFIER);
  return folder ? remove_interrupted_writes(*folder) : 0;
}

std::string current_origin() {
  auto state = load_origin_state();
  return state ? std::move(state->active) : std::string(PRODUCTION_ORIGIN);
}

Result<void> set_active(OriginState& state, std::string_view candidate) {
  auto parsed = url::parse_url(candidate);
  if (!parsed) return Error{parsed.error()};
  if (parsed->scheme() != "https") {
    write_log("origin: set_active rejected non-https " + std::string(candidate));
    return fail("only https origins are accepted");
  }
  const std::string_view trimmed = trim_trailing_slashes(candidate);
  const std::string host = parsed->hostname();

  bool accepted = false;
  for (const std::string& entry : state.bootstrap) {
    if (trimmed == trim_trailing_slashes(entry)) {
      accepted = true;
      break;
    }
    // Sub-domains of an entry's host, as a bare origin only: no user, port, path, query or fragment.
    std::string_view entry_host =
        trim_trailing_slashes(strip_leading(strip_leading(entry, "https://"), "http://"));
    if (host.ends_with("." + std::string(entry_host)) && trimmed == "https://" + host) {
      accepted = true;
      break;
    }
  }
  if (!accepted) {
    write_log("origin: set_active rejected (not in bootstrap) " + std::string(trimmed));
    return fail("origin not in bootstrap list");
  }

  write_log("origin: switched active to " + std::string(trimmed));
  // Memory first: a failed write is answered as the error but the switch stays in effect for this
  // run (desktop login uses it); origin.json, and so the tray and the next start, keep the old origin.
  state.active = std::string(trimmed);
  return replace_file_beneath(state.origin_file.parent_path(), state.origin_file.filename(),
                              serialize_persisted_state(PersistedState{state.active}), 0644);
}

}  // namespace wendro
