#include "platform/plugins/store/store.h"

#include <map>

#include "platform/core/app.h"
#include "platform/core/files.h"
#include "platform/core/log_sink.h"
#include "platform/core/runtime.h"

namespace wendro {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<Store>> stores;
  std::function<void(const StoreChange&)> hook;
};

// Never destroyed: an automatic save may still be writing when the process ends.
Registry& registry() {
  static Registry* r = [] {
    // The process ends without destroying the stores: a change still waiting for its save is written then.
    at_process_exit(flush_stores);
    return new Registry;
  }();
  return *r;
}

// Store files have no size bound of their own: the page wrote them.
constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The file's object; a missing, unreadable or non-object file gives nothing.
nlohmann::json read_object(const std::filesystem::path& folder, const std::filesystem::path& relative) {
  auto bytes = read_file_beneath(folder, relative, kNoLimit);
  if (!bytes || !*bytes) return nlohmann::json::object();
  auto parsed = nlohmann::json::parse(**bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return nlohmann::json::object();
  return parsed;
}

nlohmann::json with_defaults(const nlohmann::json& defaults, nlohmann::json data) {
  if (!defaults.is_object()) return data;
  for (const auto& [key, value] : defaults.items()) {
    if (!data.contains(key)) data[key] = value;
  }
  return data;
}

}  // namespace

Store::Store(std::filesystem::path folder, std::filesystem::path relative, StoreOptions options)
    : folder_(std::move(folder)),
      relative_(std::move(relative)),
      path_((folder_ / relative_).lexically_normal()),
      options_(std::move(options)) {
  data_ = with_defaults(options_.defaults, read_object(folder_, relative_));
}

Store::~Store() {
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    pending = deadline_.has_value();
    deadline_.reset();
  }
  // A timer still waiting finds the store gone and ends.
  if (pending) (void)save();
}

std::optional<nlohmann::json> Store::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool Store::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return data_.contains(key);
}

void Store::set(std::string_view key, nlohmann::json value) {
  StoreChange change;
  {
    std::lock_guard lock(mutex_);
    data_[std::string(key)] = value;
    change = {path_.string(), resource_id_, std::string(key), std::move(value), true};
  }
  changed({std::move(change)});
}

bool Store::remove(std::string_view key) {
  StoreChange change;
  {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return false;
    data_.erase(it);
    change = {path_.string(), resource_id_, std::string(key), nullptr, false};
  }
  changed({std::move(change)});
  return true;
}

void Store::clear() {
  std::vector<StoreChange> changes;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : data_.items())
      changes.push_back({path_.string(), resource_id_, key, nullptr, false});
    data_ = nlohmann::json::object();
  }
  changed(std::move(changes));
}

namespace {

// The events that turn `before` into `after`, in key order.
std::vector<StoreChange> differences(const nlohmann::json& before, const nlohmann::json& after,
                                     const std::string& path, std::uint32_t rid) {
  std::vector<StoreChange> out;
  for (const auto& [key, value] : before.items()) {
    if (!after.contains(key)) out.push_back({path, rid, key, nullptr, false});
  }
  for (const auto& [key, value] : after.items()) {
    auto it = before.find(key);
    if (it == before.end() || *it != value) out.push_back({path, rid, key, value, true});
  }
  return out;
}

}  // namespace

void Store::reset() {
  std::vector<StoreChange> changes;
  {
    std::lock_guard lock(mutex_);
    nlohmann::json next = options_.defaults.is_object() ? options_.defaults : nlohmann::json::object();
    changes = differences(data_, next, path_.string(), resource_id_);
    data_ = std::move(next);
  }
  changed(std::move(changes));
}

std::vector<std::string> Store::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, value] : data_.items()) out.push_back(key);
  return out;
}

std::vector<nlohmann::json> Store::values() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> out;
  for (const auto& [key, value] : data_.items()) out.push_back(value);
  return out;
}

std::vector<std::pair<std::string, nlohmann::json>> Store::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (const auto& [key, value] : data_.items()) out.emplace_back(key, value);
  return out;
}

std::size_t Store::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

Result<void> Store::reload() {
  auto bytes = read_file_beneath(folder_, relative_, kNoLimit);
  if (!bytes) return fail(bytes.error());
  nlohmann::json loaded = nlohmann::json::object();
  if (*bytes) {
    auto parsed = nlohmann::json::parse(**bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      return fail("the store file " + path_.string() + " does not hold a JSON object");
    }
    loaded = std::move(parsed);
  }
  std::vector<StoreChange> changes;
  {
    std::lock_guard lock(mutex_);
    nlohmann::json next = with_defaults(options_.defaults, std::move(loaded));
    changes = differences(data_, next, path_.string(), resource_id_);
    data_ = std::move(next);
    deadline_.reset();  // the file is what counts now
  }
  const auto hook = [&] {
    std::lock_guard lock(registry().mutex);
    return registry().hook;
  }();
  if (hook) {
    for (const auto& c : changes) hook(c);
  }
  return {};
}

Result<void> Store::save() {
  std::lock_guard writing(save_mutex_);
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = data_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    deadline_.reset();
  }
  return replace_file_beneath(folder_, relative_, text, 0600);
}

void Store::set_resource_id(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  resource_id_ = rid;
}

std::uint32_t Store::resource_id() const {
  std::lock_guard lock(mutex_);
  return resource_id_;
}

void Store::changed(std::vector<StoreChange> changes) {
  if (changes.empty()) return;
  schedule_save();
  const auto hook = [] {
    std::lock_guard lock(registry().mutex);
    return registry().hook;
  }();
  if (!hook) return;
  for (const auto& c : changes) hook(c);
}

Result<void> Store::flush() {
  {
    std::lock_guard lock(mutex_);
    if (!deadline_) return {};
  }
  return save();
}

void flush_stores() {
  std::vector<std::shared_ptr<Store>> open;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [path, store] : r.stores) open.push_back(store);
  }
  for (const auto& store : open) (void)store->flush();
}

// The automatic save: one task per store at a time, sleeping on the workers' timer until the last
// change has rested, then writing on the blocking pool.
struct AutoSave {
  // The store's claim on its timer, given up however the task ends: run to its end, or destroyed
  // asleep or unstarted by a runtime that stops (the next change then arms a new timer).
  class Armed {
   public:
    Armed(std::weak_ptr<Store> store, std::uint64_t id) : store_(std::move(store)), id_(id) {}
    Armed(Armed&& other) noexcept : store_(std::move(other.store_)), id_(std::exchange(other.id_, 0)) {}
    Armed& operator=(Armed&&) = delete;
    ~Armed() {
      if (id_ == 0) return;
      if (auto store = store_.lock()) {
        std::lock_guard lock(store->mutex_);
        if (store->timer_ == id_) store->timer_ = 0;
      }
    }
    const std::weak_ptr<Store>& store() const { return store_; }
    std::uint64_t id() const { return id_; }
    // Under the store's lock: the timer is given up here and now.
    void give_up_locked(Store& store) {
      if (store.timer_ == id_) store.timer_ = 0;
      id_ = 0;
    }

   private:
    std::weak_ptr<Store> store_;
    std::uint64_t id_;
  };

  // The claim is a parameter, so it lives in the task's frame from the start.
  static Task<void> run(Armed armed) {
    for (;;) {
      std::shared_ptr<Store> store = armed.store().lock();
      if (!store) co_return;
      std::chrono::steady_clock::duration wait{};
      {
        std::lock_guard lock(store->mutex_);
        // Saved or reloaded meanwhile: nothing waits any more.
        if (!store->deadline_ || store->timer_ != armed.id()) co_return;
        wait = *store->deadline_ - std::chrono::steady_clock::now();
        // From here on a change arms a timer of its own.
        if (wait <= std::chrono::steady_clock::duration::zero()) armed.give_up_locked(*store);
      }
      if (wait > std::chrono::steady_clock::duration::zero()) {
        store.reset();  // asleep, the task does not keep the store
        co_await sleep_for(wait);
        continue;
      }
      // By reference: this compiler destroys a by-value capture of a co_await's argument twice.
      auto saved = co_await run_blocking([&] { return store->save(); });
      if (!saved) {
        platform_log("store: automatic save of " + store->path_.string() + " failed: " + saved.error());
        // Still unsaved: the next change, flush_stores and the last holder try again.
        std::lock_guard lock(store->mutex_);
        if (!store->deadline_) store->deadline_ = std::chrono::steady_clock::now();
      }
      co_return;
    }
  }
};

void Store::schedule_save() {
  if (!options_.auto_save) return;
  std::weak_ptr<Store> self = weak_from_this();
  std::uint64_t armed = 0;
  {
    std::lock_guard lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + *options_.auto_save;
    if (timer_ == 0 && !self.expired()) armed = timer_ = ++timers_armed_;
  }
  if (armed) spawn_task(AutoSave::run(AutoSave::Armed(std::move(self), armed)));
}

Result<std::filesystem::path> store_file_path(const std::filesystem::path& folder, std::string_view name) {
  if (name.empty()) return fail("a store path must not be empty");
  if (name.find('\0') != std::string_view::npos) return fail("a store path must not hold a NUL character");
  const std::filesystem::path relative(name);
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    return fail("a store path must be relative to the data folder: " + std::string(name));
  }
  for (const auto& part : relative) {
    if (part == "..") return fail("a store path must stay inside the data folder: " + std::string(name));
  }
  if (!relative.has_filename()) return fail("a store path must name a file: " + std::string(name));
  return (folder / relative).lexically_normal();
}

namespace {

std::shared_ptr<Store> open_registered(const std::filesystem::path& folder,
                                       const std::filesystem::path& relative, StoreOptions options) {
  const auto key = (folder / relative).lexically_normal();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.stores[key];
  if (!slot) slot = std::make_shared<Store>(folder, relative, std::move(options));
  return slot;
}

}  // namespace

Result<std::shared_ptr<Store>> open_store(const std::filesystem::path& folder, std::string_view name,
                                          StoreOptions options) {
  auto file = store_file_path(folder, name);
  if (!file) return fail(file.error());
  return open_registered(folder, std::filesystem::path(name).lexically_normal(), std::move(options));
}

std::shared_ptr<Store> open_store_at(const std::filesystem::path& file, StoreOptions options) {
  const auto normal = file.lexically_normal();
  return open_registered(normal.parent_path(), normal.filename(), std::move(options));
}

std::shared_ptr<Store> find_store(const std::filesystem::path& file) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.stores.find(file.lexically_normal());
  return it == r.stores.end() ? nullptr : it->second;
}

void set_store_change_hook(std::function<void(const StoreChange&)> hook) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.hook = std::move(hook);
}

}  // namespace wendro
