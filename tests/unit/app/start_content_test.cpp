// Which embedded content a start serves: the build's own map unless a test build is asked for its pages.
#include "app/start_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "config/app_config.h"
#include "platform/core/own_content.h"

namespace wendro {
namespace {

constexpr const char* kSwitch = "WENDRO_TEST_OWN_PAGES";
const std::string kPage = "<html></html>\n";

class StartContent : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(kSwitch); }
};

void expect_production_map(const EmbeddedContent& content, const std::string& why) {
  const EmbeddedContent production = embedded_content();
  EXPECT_EQ(content.content_entries(), production.content_entries()) << why;
  EXPECT_EQ(content.content_get("/index.html"), kPage) << why;
  EXPECT_EQ(content.content_get(TEST_SCENARIO_PAGE), std::nullopt) << why;
  EXPECT_TRUE(content.content_csp_hashes("/index.html").empty()) << why;
}

TEST_F(StartContent, IsTheProductionMapWithoutTheSwitch) {
  unsetenv(kSwitch);
  expect_production_map(start_content(), "unset");
  for (const char* value : {"", "0", "yes", "11", " 1", "true"}) {
    setenv(kSwitch, value, 1);
    expect_production_map(start_content(), std::string("value \"") + value + "\"");
  }
}

TEST_F(StartContent, TestBuildAddsItsScenarioPageBesideTheProductionPage) {
  setenv(kSwitch, "1", 1);
  const EmbeddedContent content = start_content();
#ifndef WENDRO_TEST_SETTINGS
  expect_production_map(content, "a build without the test settings");
#else
  // The build's own page is unchanged, byte for byte.
  EXPECT_EQ(content.content_get("/index.html"), kPage);
  EXPECT_EQ(content.content_get("/"), kPage);
  const auto entries = content.content_entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& [path, bytes] : embedded_content().content_entries()) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), std::pair{path, bytes}), entries.end()) << path;
  }
  // The scenario page is served as a page of the own origin, and nothing more appears beside it.
  port::SchemeRequest get;
  get.method = "GET";
  get.uri = own_content_address(TEST_SCENARIO_PAGE) + "?scenario=own_content_calls";
  const auto served = own_content_response(&content, get);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("scenarios/"), std::string::npos) << served.body;
  ASSERT_FALSE(served.headers.empty());
  EXPECT_EQ(served.headers[0].second, "text/html; charset=utf-8");
  get.uri = own_content_address("/e2e/");
  EXPECT_EQ(own_content_response(&content, get).status, 404);
#endif
}

}  // namespace
}  // namespace wendro
