#include "updater_loop/updater_loop.h"

#include <gtest/gtest.h>

#include <optional>

namespace wendro {
namespace {

TEST(UpdateAvailable, KeepsItsKeyOrderAndEscapesTexts) {
  EXPECT_EQ(write_update_available({"1.0.3", "1.0.2"}), R"({"version":"1.0.3","current_version":"1.0.2"})");
  EXPECT_EQ(write_update_available({"2.0.0-\"rc\"", "1.0.2"}),
            R"({"version":"2.0.0-\"rc\"","current_version":"1.0.2"})");
}

TEST(UpdaterDelays, ProductDefaultsAndTheTestSettingsText) {
  const UpdaterDelays product;
  EXPECT_EQ(product.first, std::chrono::seconds(45));
  EXPECT_EQ(product.period, std::chrono::seconds(21600));

  auto both = parse_updater_delays("1,2");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, std::chrono::seconds(1));
  EXPECT_EQ(both->period, std::chrono::seconds(2));
  // A zero period would turn the loop into a busy loop; anything unreadable falls back to the product's.
  for (const char* bad : {"", "1", "1,", ",2", "1,0", "-1,2", "1,2,3", "a,b", " 1,2"}) {
    EXPECT_FALSE(parse_updater_delays(bad)) << bad;
  }
}

}  // namespace
}  // namespace wendro
