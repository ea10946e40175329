// The key-value store: its operations and change events, the file it loads and saves, the automatic
// save after the last change, and which file names a page may use.
#include "platform/plugins/store/store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/runtime.h"

namespace wendro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("store_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    set_store_change_hook([this](const StoreChange& c) {
      std::lock_guard lock(mutex_);
      changes_.push_back(c);
    });
  }
  void TearDown() override {
    set_store_change_hook({});
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name) const { return dir_ / name; }
  static json read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str(), nullptr, false);
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::vector<StoreChange> changes() {
    std::lock_guard lock(mutex_);
    return std::exchange(changes_, {});
  }

  fs::path dir_;
  std::mutex mutex_;
  std::vector<StoreChange> changes_;
};

StoreOptions manual(json defaults = json::object()) {
  StoreOptions o;
  o.defaults = std::move(defaults);
  o.auto_save.reset();
  return o;
}

TEST_F(StoreTest, OperationsAndTheirChangeEvents) {
  auto store = open_store_at(file("a.json"), manual({{"theme", "dark"}, {"n", 1}}));
  store->set_resource_id(7);
  EXPECT_EQ(store->get("theme"), json("dark"));  // defaults fill in
  store->set("n", 2);
  store->set("nothing", nullptr);
  EXPECT_EQ(store->get("nothing"), json(nullptr));  // a stored null is there
  EXPECT_FALSE(store->get("absent").has_value());
  EXPECT_TRUE(store->has("nothing"));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"n", "nothing", "theme"}));
  EXPECT_EQ(store->values(), (std::vector<json>{2, nullptr, "dark"}));
  EXPECT_EQ(store->length(), 3u);
  EXPECT_EQ(store->entries().front(), (std::pair<std::string, json>{"n", 2}));
  EXPECT_TRUE(store->remove("nothing"));
  EXPECT_FALSE(store->remove("nothing"));

  auto seen = changes();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, file("a.json").string());
  EXPECT_EQ(seen[0].resource_id, 7u);
  EXPECT_EQ(seen[0].key, "n");
  EXPECT_EQ(seen[0].value, json(2));
  EXPECT_TRUE(seen[0].exists);
  EXPECT_EQ(seen[2].key, "nothing");
  EXPECT_FALSE(seen[2].exists);
  EXPECT_EQ(seen[2].value, json(nullptr));

  // reset: back to the defaults, an event for each key that differs; clear: one per key.
  store->set("extra", true);
  (void)changes();
  store->reset();
  seen = changes();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].key, "extra");
  EXPECT_FALSE(seen[0].exists);
  EXPECT_EQ(seen[1].key, "n");
  EXPECT_EQ(seen[1].value, json(1));
  EXPECT_EQ(store->get("n"), json(1));
  store->clear();
  EXPECT_EQ(changes().size(), 2u);
  EXPECT_EQ(store->length(), 0u);
}

TEST_F(StoreTest, LoadsSavesAndReloadsTheFile) {
  const auto path = file("sub/dir/s.json");
  write(path, R"({"install_id": "x", "keep": [1, 2]})");
  auto store = open_store_at(path, manual({{"install_id", "default"}, {"d", 0}}));
  EXPECT_EQ(store->get("install_id"), json("x"));  // the file wins over a default
  EXPECT_EQ(store->get("d"), json(0));
  EXPECT_EQ(open_store_at(path).get(), store.get());  // one store per file
  EXPECT_EQ(find_store(dir_ / "sub/./dir/s.json").get(), store.get());

  store->set("last_seen_version", "1.0.2");
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read(path),
            (json{{"install_id", "x"}, {"keep", {1, 2}}, {"d", 0}, {"last_seen_version", "1.0.2"}}));

  // Someone else writes the file: reload takes it, with events for what changed.
  write(path, R"({"install_id": "y", "keep": [1, 2], "d": 0, "last_seen_version": "1.0.2"})");
  (void)changes();
  ASSERT_TRUE(store->reload());
  auto seen = changes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, "install_id");
  EXPECT_EQ(seen[0].value, json("y"));

  // A file that is no object is refused by reload and the store keeps what it had.
  write(path, "[1, 2");
  EXPECT_FALSE(store->reload());
  EXPECT_EQ(store->get("install_id"), json("y"));
  // A missing file is an empty one (the defaults stay).
  fs::remove(path);
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"d", "install_id"}));
}

TEST_F(StoreTest, UnreadableFilesGiveAnEmptyStore) {
  for (const char* text : {"not json", "[1]", "\"text\"", ""}) {
    SCOPED_TRACE(text);
    const auto path = file(std::string("bad") + std::to_string(std::hash<std::string>{}(text)) + ".json");
    write(path, text);
    EXPECT_EQ(open_store_at(path, manual())->length(), 0u);
  }
}

TEST_F(StoreTest, SavesByItselfOnlyAfterTheLastChangeHasRested) {
  const auto path = file("auto.json");
  auto store = open_store_at(path);  // the default: 100 ms after the last change
  store->set("a", 1);
  std::this_thread::sleep_for(40ms);
  store->set("b", 2);
  const auto last_change = std::chrono::steady_clock::now();
  const auto limit = last_change + 5s;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(2ms);
  const auto saved = std::chrono::steady_clock::now();
  ASSERT_TRUE(fs::exists(path));
  EXPECT_GE(saved - last_change, 100ms);
  EXPECT_EQ(read(path), (json{{"a", 1}, {"b", 2}}));

  // Without automatic saving only save() writes.
  const auto quiet_path = file("quiet.json");
  auto quiet = open_store_at(quiet_path, manual());
  quiet->set("a", 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(quiet_path));
  ASSERT_TRUE(quiet->save());
  EXPECT_EQ(read(quiet_path), (json{{"a", 1}}));
}

TEST_F(StoreTest, AChangeWaitingForItsSaveIsWrittenOnTheWayOut) {
  const auto path = file("exit.json");
  StoreOptions slow;
  slow.auto_save = 10s;  // far beyond the test: only the flush can write it
  auto store = open_store_at(path, slow);
  store->set("install_id", "x");
  flush_stores();
  EXPECT_EQ(read(path), (json{{"install_id", "x"}}));

  // A store with nothing pending is not rewritten.
  fs::remove(path);
  flush_stores();
  EXPECT_FALSE(fs::exists(path));
}

// The save waiting on a timer is never lost: not when the runtime stops under it, not when the write
// fails, not when the last holder lets the store go first.
TEST_F(StoreTest, APendingAutomaticSaveIsNeverLost) {
  // A discarded (unreadable) value compares unequal to nothing, so it is tested apart.
  const auto wait_for = [](const fs::path& p, const json& want) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    for (json got = read(p); got.is_discarded() || got != want; got = read(p)) {
      if (std::chrono::steady_clock::now() >= limit) return got;
      std::this_thread::sleep_for(2ms);
    }
    return want;
  };

  // The runtime stops while the timer sleeps: the next change arms a new one on the next runtime.
  const auto stopped = file("stopped.json");
  StoreOptions later;
  later.auto_save = 300ms;  // long enough for the stop to come first
  auto store = open_store_at(stopped, later);
  store->set("a", 1);
  stop_runtime();
  EXPECT_FALSE(fs::exists(stopped));
  store->set("b", 2);
  EXPECT_EQ(wait_for(stopped, {{"a", 1}, {"b", 2}}), (json{{"a", 1}, {"b", 2}}));

  StoreOptions soon;
  soon.auto_save = 20ms;

  // The write fails: the change stays pending for the way out.
  write(file("blocker"), "a file, not a folder");
  const auto blocked = file("blocker/s.json");
  auto failing = open_store_at(blocked, soon);
  failing->set("a", 1);
  std::this_thread::sleep_for(200ms);
  fs::remove(file("blocker"));
  flush_stores();
  EXPECT_EQ(read(blocked), (json{{"a", 1}}));

  // The last holder goes before the timer: the store saves as it goes.
  const auto dropped = file("dropped.json");
  StoreOptions slow;
  slow.auto_save = 10s;
  auto own = std::make_shared<Store>(dir_, "dropped.json", slow);
  own->set("a", 1);
  own.reset();
  EXPECT_EQ(read(dropped), (json{{"a", 1}}));
}

TEST_F(StoreTest, SaveFailsClearlyWhereTheFolderCannotBeMade) {
  write(file("blocker"), "a file, not a folder");
  auto store = open_store_at(file("blocker/s.json"), manual());
  store->set("a", 1);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("blocker"), std::string::npos) << saved.error();
}

// A link planted in the store folder (as the file, or as a folder on the way) leads nowhere: the store
// starts empty, save and reload are refused, and the link's target is never read or written.
TEST_F(StoreTest, PlantedLinksAreNeitherReadNorWritten) {
  const auto outside = dir_ / "outside.json";
  write(outside, R"({"secret": 1})");
  fs::create_directories(file("stores"));
  fs::create_symlink(outside, file("stores/link.json"));
  fs::create_directory_symlink(dir_, file("stores/up"));
  for (const char* name : {"link.json", "up/outside.json"}) {
    SCOPED_TRACE(name);
    auto store = open_store(file("stores"), name, manual());
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ((*store)->length(), 0u);
    EXPECT_FALSE((*store)->reload());
    (*store)->set("pwned", true);
    auto saved = (*store)->save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("symbolic link"), std::string::npos) << saved.error();
  }
  EXPECT_EQ(read(outside), (json{{"secret", 1}}));
  EXPECT_TRUE(fs::is_symlink(file("stores/link.json")));
}

TEST(StoreFilePath, KeepsPagesInsideTheDataFolder) {
  const fs::path folder = "/data/ru.wendro.desktop";
  struct Case {
    const char* name;
    const char* file;  // nullptr: refused
  };
  const Case cases[] = {
      {"install-telemetry.json", "/data/ru.wendro.desktop/install-telemetry.json"},
      {"a/b.json", "/data/ru.wendro.desktop/a/b.json"},
      {"./a//b.json", "/data/ru.wendro.desktop/a/b.json"},
      {"a..b.json", "/data/ru.wendro.desktop/a..b.json"},
      {"", nullptr},
      {"/etc/passwd", nullptr},
      {"../origin.json", nullptr},
      {"a/../../x.json", nullptr},
      {"a/..", nullptr},
      {"a/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = store_file_path(folder, c.name);
    if (c.file) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->string(), c.file);
    } else {
      EXPECT_FALSE(got);
    }
  }
  EXPECT_FALSE(store_file_path(folder, std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace wendro
