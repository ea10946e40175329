#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/fakes.h"
#include "platform/core/app.h"
#include "platform/plugins/plugins.h"

namespace wendro {
namespace {

struct Handed {
  std::vector<std::string> args;
  std::string cwd;
};

// A hand-over that arrives while the program is still starting waits for the plugin's set-up, then
// reaches the handler in the order it came, on the main thread; later ones go straight to the loop.
TEST(SecondInstanceInboxTest, HandOversBeforeSetUpWaitAndKeepTheirOrder) {
  auto inbox = std::make_shared<SecondInstanceInbox>();
  std::vector<Handed> handed;
  std::vector<bool> on_main;
  auto post_from_listener = [&](std::vector<std::string> args) {
    std::thread([&, args] {
      inbox->post([&, args] { inbox->deliver(args, "/cwd"); });
    }).join();
  };
  post_from_listener({"wendro", "wendro://a"});  // no main loop yet
  post_from_listener({"wendro", "wendro://b"});

  QueueLoop loop;
  EXPECT_EQ(loop.pump(), 0);
  auto plugin = single_instance_plugin(
      [&](AppHandle&, const std::vector<std::string>& args, const std::string& cwd) {
        handed.push_back({args, cwd});
        on_main.push_back(on_main_thread());
      },
      inbox);
  AppHandle app = AppHandle::make_detached();
  ASSERT_TRUE(plugin->setup(app));
  loop.pump();
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].args, (std::vector<std::string>{"wendro", "wendro://a"}));
  EXPECT_EQ(handed[1].args, (std::vector<std::string>{"wendro", "wendro://b"}));
  EXPECT_EQ(handed[0].cwd, "/cwd");

  post_from_listener({"wendro"});
  loop.pump();
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[2].args, (std::vector<std::string>{"wendro"}));
  EXPECT_EQ(on_main, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace wendro
