// The key-value store: one JSON object per file in the program's store folder, shared by every holder of
// the same file (the page's store plugin and the shell's own code, such as install telemetry).
//
// Threads: any. A store saves by itself on the task runtime, `auto_save` after its last change (a timer
// of the workers, the write on the blocking pool), and when its last holder lets it go with a change still
// unsaved.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

struct StoreOptions {
  // Keys the store starts with where the file has none; reset() goes back to them.
  nlohmann::json defaults = nlohmann::json::object();
  // The delay of the automatic save after the last change; nothing: only save() writes.
  std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100);
};

// One change as the page's "store://change" event tells it.
struct StoreChange {
  std::string path;               // the file
  std::uint32_t resource_id = 0;  // the page's handle of the store, 0 when no page holds it
  std::string key;
  nlohmann::json value;  // null when the key went away
  bool exists = true;
};

class Store : public std::enable_shared_from_this<Store> {
 public:
  // The file `relative` beneath `folder`; nothing below the folder is followed if it is a link. Only a
  // store held by a std::shared_ptr saves by itself; any other saves when asked and when destroyed.
  Store(std::filesystem::path folder, std::filesystem::path relative, StoreOptions options);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  // Answers whether the key was there.
  bool remove(std::string_view key);
  void clear();
  // Back to the defaults.
  void reset();
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;

  // Takes the file's content again (a missing file is an empty one); an unsaved change is dropped.
  Result<void> reload();
  // Writes the whole file now, creating its folder.
  Result<void> save();
  // Writes the file now if a change is still waiting for the automatic save.
  Result<void> flush();

  // The page's handle (0: none); it goes into the change events.
  void set_resource_id(std::uint32_t rid);
  std::uint32_t resource_id() const;

 private:
  void changed(std::vector<StoreChange> changes);
  void schedule_save();
  friend struct AutoSave;

  const std::filesystem::path folder_;
  const std::filesystem::path relative_;
  const std::filesystem::path path_;
  const StoreOptions options_;
  mutable std::mutex mutex_;
  nlohmann::json data_ = nlohmann::json::object();
  std::uint32_t resource_id_ = 0;
  std::mutex save_mutex_;  // one write of the file at a time

  // The automatic save: the deadline of a change still unsaved, and the one timer waiting for it (its
  // number, 0 when none waits). A later change only moves the deadline; the timer sleeps on to it.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::uint64_t timer_ = 0;
  std::uint64_t timers_armed_ = 0;
};

// Where a store file name goes in `folder` (the program's store folder): a relative path without "..";
// an absolute path or one leaving the folder is refused, so a page cannot write anywhere else. A symbolic
// link beneath the folder is refused when the file is read or written.
Result<std::filesystem::path> store_file_path(const std::filesystem::path& folder, std::string_view name);

// The store of file `name` in `folder` (the roaming application folder), opened from the file on first use
// and shared afterwards; a second open keeps the first one's options. A missing or unreadable file (a link
// among them) gives an empty store.
Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& folder, std::string_view name,
                                          StoreOptions options = {});
// The same for a full file path; its own folder is the one links are checked below.
std::shared_ptr<Store> open_store_at(const std::filesystem::path& file, StoreOptions options = {});
// The store of that file if it is open, else null.
std::shared_ptr<Store> find_store(const std::filesystem::path& file);

// Saves every open store whose automatic save is still pending; the process calls it on its way out, since
// it ends without destroying the stores.
void flush_stores();

// Where every store's changes go (the store plugin points it at the page's events). Any thread.
void set_store_change_hook(std::function<void(const StoreChange&)> hook);

}  // namespace wendro
