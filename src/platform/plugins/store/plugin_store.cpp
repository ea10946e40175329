// The store plugin: the page's key-value stores, JSON files in the program's roaming folder (apart from
// origin.json and the webview's data), held by resource id; every change reaches the pages as a
// "store://change" event.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/bridge/bridge.h"
#include "platform/bridge/bridge_args.h"
#include "platform/bridge/events.h"
#include "platform/core/files.h"
#include "platform/core/resources.h"
#include "platform/core/shell_config.h"
#include "platform/plugins/desktop_plugins.h"
#include "platform/plugins/path/path_ops.h"
#include "platform/plugins/store/store.h"

namespace wendro {
namespace {

using Answer = Result<nlohmann::json>;

constexpr std::uint64_t kAppDataDirectory = 14;  // the base folder number of the roaming folder

// A loaded store as the page holds it. Closing it leaves the store itself open for other holders
// (the shell's own code) and saves what is unsaved.
class StoreResource final : public Resource {
 public:
  // Holds the store by shared_ptr, so the store outlives every registry lookup for as long as the
  // page keeps the id.
  explicit StoreResource(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  const std::shared_ptr<Store>& store() const { return store_; }
  void close() override {
    // Setting the id to 0 makes resource_of create a new table entry the next time the page asks.
    // close() returns nothing, so a failed save is dropped here.
    store_->set_resource_id(0);
    (void)store_->save();
  }

 private:
  std::shared_ptr<Store> store_;
};

Result<std::filesystem::path> data_folder(const AppHandle& app) {
  const std::string& identifier = app.config().settings.identifier;
  // No sub-path is given, so the answer is the roaming folder itself for the configured
  // identifier.
  auto folder =
      paths::resolve_directory(kAppDataDirectory, std::nullopt, paths::current_path_environment(identifier));
  if (!folder) return fail(folder.error());
  return std::filesystem::path(*folder);
}

// Reads the optional `options` object. A non-object args, or a missing or null `options`, gives
// the default StoreOptions. For example, {"autoSave":500} sets a 500 ms delay, true keeps the
// default delay and false clears it. A negative or fractional number is neither boolean nor
// unsigned, so it is refused.
Result<StoreOptions> load_options(const nlohmann::json& args, std::string_view name) {
  StoreOptions options;
  if (!args.is_object()) return options;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return options;
  if (!it->is_object())
    return fail(invalid_args_text("options", name, "expected an object, got " + it->dump()));
  if (auto d = it->find("defaults"); d != it->end() && !d->is_null()) {
    if (!d->is_object()) {
      return fail(invalid_args_text("options", name, "`defaults` must be an object, got " + d->dump()));
    }
    // Kept whole: Store fills each key missing from the file from these defaults, and reset() goes
    // back to them.
    options.defaults = *d;
  }
  if (auto a = it->find("autoSave"); a != it->end() && !a->is_null()) {
    if (a->is_boolean()) {
      if (!a->get<bool>()) options.auto_save.reset();
    } else if (a->is_number_unsigned()) {
      options.auto_save = std::chrono::milliseconds(a->get<std::uint64_t>());
    } else {
      return fail(invalid_args_text(
          "options", name, "`autoSave` must be a boolean or a number of milliseconds, got " + a->dump()));
    }
  }
  return options;
}

// The page's handle of a store: its existing one, or a new one in the resource table.
std::uint32_t resource_of(const AppHandle& app, const std::shared_ptr<Store>& store) {
  auto table = resource_table(app);
  // An id of 0 means none. A non-zero id whose table entry is gone or is not a StoreResource is
  // replaced, so a page that closed its handle gets a fresh id and the store remembers it.
  if (const std::uint32_t rid = store->resource_id(); rid != 0 && table->get<StoreResource>(rid)) return rid;
  const std::uint32_t rid = table->add(std::make_shared<StoreResource>(store));
  store->set_resource_id(rid);
  return rid;
}

// load and get_store work from a path. Every other command first turns `rid` into the page's
// StoreResource, then acts on the store behind it.
Answer store_command(const AppHandle& app, std::string_view command, const InvokeCall& call) {
  const auto& args = call.args;
  const std::string& name = call.name;

  if (command == "load" || command == "get_store") {
    auto path = text_arg(args, name, "path");
    if (!path) return fail(path.error());
    auto folder = data_folder(app);
    if (!folder) return fail(folder.error());
    if (command == "get_store") {
      // The name is checked and normalized the same way open_registered forms its key, so an open
      // store is found whatever spelling the page used.
      auto file = store_file_path(*folder, *path);
      if (!file) return fail(file.error());
      auto store = find_store(*file);
      // get_store never opens a store. A path not yet loaded answers null.
      if (!store) return nlohmann::json(nullptr);
      return nlohmann::json(resource_of(app, store));
    }
    auto options = load_options(args, name);
    if (!options) return fail(options.error());
    // If the path is already open, the registered store is returned and the options read above are
    // not applied to it.
    auto store = open_store(*folder, *path, std::move(*options));
    if (!store) return fail(store.error());
    return nlohmann::json(resource_of(app, *store));
  }

  auto rid = count_arg(args, name, "rid");
  if (!rid) return fail(rid.error());
  auto resource = resource_table(app)->get<StoreResource>(*rid);
  // A rid that names nothing, or names a resource of another kind, fails here before any key is
  // read.
  if (!resource) return fail(invalid_resource_text(*rid));
  Store& store = *resource->store();

  if (command == "set" || command == "get" || command == "has" || command == "delete") {
    auto key = text_arg(args, name, "key");
    if (!key) return fail(key.error());
    if (command == "set") {
      auto value = value_arg(args, name, "value");
      if (!value) return fail(value.error());
      store.set(*key, std::move(*value));
      return nlohmann::json(nullptr);
    }
    if (command == "get") {
      // [value, exists]: a stored null and a missing key differ.
      auto value = store.get(*key);
      // A stored null answers [null, true] and a missing key answers [null, false].
      return nlohmann::json::array({value ? *value : nlohmann::json(nullptr), value.has_value()});
    }
    if (command == "has") return nlohmann::json(store.has(*key));
    // delete answers whether the key existed. A missing key sends no change event.
    return nlohmann::json(store.remove(*key));
  }
  if (command == "clear") {
    store.clear();
    return nlohmann::json(nullptr);
  }
  if (command == "reset") {
    store.reset();
    return nlohmann::json(nullptr);
  }
  if (command == "keys") return nlohmann::json(store.keys());
  if (command == "values") return nlohmann::json(store.values());
  if (command == "entries") {
    nlohmann::json out = nlohmann::json::array();
    // Each entry goes out as a two-element [key, value] array, in the store's key order.
    for (auto& [key, value] : store.entries()) out.push_back(nlohmann::json::array({key, value}));
    return out;
  }
  if (command == "length") return nlohmann::json(store.length());
  if (command == "reload" || command == "save") {
    auto done = command == "reload" ? store.reload() : store.save();
    if (!done) return fail(done.error());
    return nlohmann::json(nullptr);
  }
  return fail(command_not_found_text(name));
}

// on_command uses this list to decide which calls to take. A command handled in store_command but
// left out of this list falls through to the bridge's "not found".
constexpr std::string_view kCommands[] = {"clear", "delete", "entries", "get",   "get_store",
                                          "has",   "keys",   "length",  "load",  "reload",
                                          "reset", "save",   "set",     "values"};

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }

  Result<void> setup(AppHandle& app) override {
    // Saves cut short by the end of an earlier run left their temporary files behind.
    if (auto folder = data_folder(app)) remove_interrupted_writes(*folder);
    // The hook is process-wide, so every store's changes go out through this one event. A store
    // with no page handle reports resourceId null instead of 0.
    set_store_change_hook([](const StoreChange& c) {
      (void)emit_event("store://change", {{"path", c.path},
                                          {"resourceId", c.resource_id == 0 ? nlohmann::json(nullptr)
                                                                            : nlohmann::json(c.resource_id)},
                                          {"key", c.key},
                                          {"value", c.value},
                                          {"exists", c.exists}});
    });
    return {};
  }

  // Main thread, for an admitted call.
  bool on_command(AppHandle& app, std::string_view command, InvokeCall& call) override {
    // Returning false hands the call back to the bridge unanswered.
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) return false;
    call.resolver.answer(store_command(app, command, call));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() {
  return std::make_unique<StorePlugin>();
}

}  // namespace wendro
