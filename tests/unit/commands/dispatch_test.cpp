#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/command_args.h"
#include "log/log.h"
#include "platform/bridge/json_limits.h"

namespace wendro {
namespace {

using C = ShellCommand;

TEST(MatchCommand, AllSeventeenAndNearMisses) {
  const std::pair<std::string_view, C> names[] = {
      {"wendro_diag", C::diag},
      {"wendro_enter_voice", C::enter_voice},
      {"wendro_leave_voice", C::leave_voice},
      {"wendro_set_ptt_key", C::set_ptt_key},
      {"wendro_begin_login", C::begin_login},
      {"wendro_window_close", C::window_close},
      {"wendro_apply_update", C::apply_update},
      {"wendro_open_external", C::open_external},
      {"wendro_set_badge_count", C::set_badge_count},
      {"wendro_window_minimize", C::window_minimize},
      {"wendro_show_notification", C::show_notification},
      {"wendro_set_active_origin", C::set_active_origin},
      {"wendro_get_shell_version", C::get_shell_version},
      {"wendro_window_toggle_max", C::window_toggle_max},
      {"wendro_window_start_drag", C::window_start_drag},
      {"wendro_set_tray_call_state", C::set_tray_call_state},
      {"wendro_window_is_maximized", C::window_is_maximized},
  };
  for (const auto& [name, command] : names) {
    EXPECT_EQ(match_command(name), command) << name;
    const std::string n(name);
    // Same length, one byte off: at the start, in the middle, at the end, and in letter case.
    for (std::size_t at : {std::size_t{0}, n.size() / 2, n.size() - 1}) {
      std::string miss = n;
      miss[at] = miss[at] == 'x' ? 'y' : 'x';
      EXPECT_FALSE(match_command(miss)) << miss;
    }
    std::string upper = n;
    upper[7] = static_cast<char>(upper[7] - 'a' + 'A');
    EXPECT_FALSE(match_command(upper)) << upper;
    // Other lengths: nothing trimmed, nothing ignored.
    EXPECT_FALSE(match_command(n + " ")) << n;
    EXPECT_FALSE(match_command(" " + n)) << n;
    EXPECT_FALSE(match_command(n.substr(0, n.size() - 1))) << n;
    EXPECT_FALSE(match_command(n + std::string(1, '\0'))) << n;
  }
  EXPECT_FALSE(match_command(""));
  EXPECT_FALSE(match_command("plugin:window|close"));
}

TEST(ArgumentReading, CountFlagText) {
  const std::string none = "\x01";  // the key is absent
  struct Case {
    std::string value;
    std::optional<std::uint32_t> count;  // nothing: the reason below
    std::string reason;
  } cases[] = {
      {none, {}, "command wendro_set_badge_count missing required key count"},
      {"null", {}, "expected a whole number from 0 to 4294967295, got null"},
      {"\"5\"", {}, "expected a whole number from 0 to 4294967295, got \"5\""},
      {"true", {}, "expected a whole number from 0 to 4294967295, got true"},
      {"-1", {}, "expected a whole number from 0 to 4294967295, got -1"},
      {"1.5", {}, "expected a whole number from 0 to 4294967295, got 1.5"},
      {"4294967296", {}, "expected a whole number from 0 to 4294967295, got 4294967296"},
      {"4294967295", 4294967295u, ""},
      {"0", 0u, ""},
  };
  for (const auto& c : cases) {
    nlohmann::json args = nlohmann::json::object();
    if (c.value != none) args["count"] = nlohmann::json::parse(c.value);
    auto count = count_arg(args, "wendro_set_badge_count", "count");
    if (c.count) {
      ASSERT_TRUE(count.ok()) << c.value << ": " << count.error();
      EXPECT_EQ(*count, *c.count);
    } else {
      ASSERT_FALSE(count.ok()) << c.value;
      EXPECT_EQ(count.error(), "invalid args `count` for command `wendro_set_badge_count`: " + c.reason);
    }
  }

  const auto args =
      nlohmann::json::parse(R"({"in_call":true,"muted":null,"deafened":"no","channel_name":7})");
  const std::string cmd = "wendro_set_tray_call_state";
  EXPECT_TRUE(*flag_arg(args, cmd, "in_call"));
  EXPECT_EQ(flag_arg(args, cmd, "muted").error(),
            "invalid args `muted` for command `wendro_set_tray_call_state`: expected a boolean, got null");
  EXPECT_FALSE(optional_flag_arg(args, cmd, "muted")->has_value());   // null: no value
  EXPECT_FALSE(optional_flag_arg(args, cmd, "absent")->has_value());  // absent: no value
  EXPECT_FALSE(optional_flag_arg(args, cmd, "deafened").ok());        // present with the wrong type
  EXPECT_FALSE(optional_text_arg(args, cmd, "channel_name").ok());
  EXPECT_EQ(text_arg(args, cmd, "key").error(),
            "invalid args `key` for command `wendro_set_tray_call_state`: command wendro_set_tray_call_state "
            "missing "
            "required key key");
  // A body that is not an object has no keys.
  EXPECT_FALSE(value_arg(nlohmann::json::binary({1, 2}), "wendro_diag", "status").ok());
  EXPECT_TRUE(value_arg(nlohmann::json::parse(R"({"status":null})"), "wendro_diag", "status").ok());
}

TEST(StateArgument, NamesTheFieldAndTheCommandBeforeSetup) {
  struct SomeState {};
  InvokeCall call;
  call.name = "wendro_set_badge_count";
  call.app = AppHandle::make_detached();
  auto state = state_arg<SomeState>(call);
  ASSERT_FALSE(state.ok());
  EXPECT_NE(state.error().find("`state`"), std::string::npos) << state.error();
  EXPECT_NE(state.error().find("wendro_set_badge_count"), std::string::npos) << state.error();
  call.app->manage_state(std::make_shared<SomeState>());
  EXPECT_TRUE(state_arg<SomeState>(call).ok());
}

// The log of a fresh temporary executable folder.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("dispatch_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    set_log_hooks({.exe_path = [this] { return std::optional(dir_ / "wendro"); }});
  }
  void TearDown() override {
    set_log_hooks({});
    std::filesystem::remove_all(dir_);
  }
  std::string log_text() {
    if (!std::filesystem::exists(log_file())) return "";
    std::ifstream in(log_file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::vector<InvokeResponse> answers_;
  InvokeCall call(std::string name, std::string args_json) {
    InvokeCall c;
    c.name = std::move(name);
    c.args = nlohmann::json::parse(args_json);
    c.app = AppHandle::make_detached();
    c.resolver = InvokeResolver([this](InvokeResponse r) { answers_.push_back(std::move(r)); });
    return c;
  }

  std::filesystem::path dir_;
};

TEST_F(DispatchTest, DiagLogsSortedCompactJsonAndAnswersNull) {
  auto c = call("wendro_diag", R"({"status": {"stage": "x", "a": 1, "z": {"b": [1, {"d": 0, "c": 1}]}}})");
  ASSERT_TRUE(dispatch_command(c));
  ASSERT_EQ(answers_.size(), 1u);  // before dispatch_command returned
  EXPECT_TRUE(answers_[0].ok);
  EXPECT_EQ(answers_[0].body.data, "null");
  EXPECT_NE(log_text().find(R"(] wendro_diag: {"a":1,"stage":"x","z":{"b":[1,{"c":1,"d":0}]}})"
                            "\n"),
            std::string::npos)
      << log_text();
}

TEST_F(DispatchTest, DiagWithoutStatusAnswersTheArgumentErrorAndLogsNothing) {
  auto c = call("wendro_diag", R"({"state": 1})");
  ASSERT_TRUE(dispatch_command(c));
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_FALSE(answers_[0].ok);
  EXPECT_EQ(
      answers_[0].body.data,
      "\"invalid args `status` for command `wendro_diag`: command wendro_diag missing required key status\"");
  EXPECT_EQ(log_text().find("wendro_diag"), std::string::npos);
}

TEST_F(DispatchTest, DiagRefusesAStatusNestedPastTheLimitUnlogged) {
  const auto nested = [](std::size_t depth) {
    nlohmann::json status = nlohmann::json::array();
    for (std::size_t i = 1; i < depth; ++i) status = nlohmann::json::array({std::move(status)});
    return status;
  };
  auto deep = call("wendro_diag", "{}");
  deep.args["status"] = nested(MAX_JSON_DEPTH + 1);
  ASSERT_TRUE(dispatch_command(deep));
  auto at_limit = call("wendro_diag", "{}");
  at_limit.args["status"] = nested(MAX_JSON_DEPTH);
  ASSERT_TRUE(dispatch_command(at_limit));
  ASSERT_EQ(answers_.size(), 2u);
  EXPECT_FALSE(answers_[0].ok);
  EXPECT_EQ(answers_[0].body.data, "\"the JSON nests deeper than the limit of 512 levels\"");
  EXPECT_TRUE(answers_[1].ok);
  const std::string log = log_text();
  const auto first = log.find("wendro_diag: " + std::string(MAX_JSON_DEPTH, '[') + "]");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("wendro_diag: ", first + 1), std::string::npos);  // the deeper one is not logged
}

TEST_F(DispatchTest, ShellVersionAnswersAndLogsEveryTime) {
  for (int i = 0; i < 3; ++i) {
    auto c = call("wendro_get_shell_version", "{}");
    ASSERT_TRUE(dispatch_command(c));
  }
  ASSERT_EQ(answers_.size(), 3u);
  for (const auto& a : answers_) EXPECT_EQ(a.body.data, "\"1.0.2\"");
  const std::string log = log_text();
  std::size_t lines = 0;
  for (auto at = log.find("] wendro_get_shell_version (bridge alive)\n"); at != std::string::npos;
       at = log.find("] wendro_get_shell_version (bridge alive)\n", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
}

TEST_F(DispatchTest, UnknownNamesAreLeftUntouched) {
  for (std::string name :
       {"wendro_Diag", "wendro_diag ", "Wendro_get_shell_version", "wendro_get_shell_version\t"}) {
    auto c = call(name, R"({"status": 1, "count": 1, "url": "https://x.test"})");
    EXPECT_FALSE(dispatch_command(c)) << name;
    EXPECT_FALSE(c.resolver.answered()) << name;
  }
  EXPECT_TRUE(log_text().empty());
}

}  // namespace
}  // namespace wendro
