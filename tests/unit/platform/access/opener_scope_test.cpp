// The opener's URL rule over the capability table's global scope.
#include "platform/access/opener_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "config/access_tables.h"

namespace wendro {
namespace {

// The table comes from the shipped configuration with no grants, so its global opener scope alone
// decides each case, and the glob must match the whole URL text.
TEST(OpenerScope, DefaultScopeAdmitsTheFourSchemesOnly) {
  Result<CapabilityTable> table = build_capability_table();
  ASSERT_TRUE(table.ok()) << table.error();
  struct Case {
    std::string_view url;
    std::optional<std::string_view> with;
    bool allowed;
  };
  // Each refused case must give the exact error text, so a refusal for a reason other than the URL
  // rule would fail here too.
  const Case cases[] = {
      {"https://example.com/a/b?c=d#e", std::nullopt, true},
      {"http://127.0.0.1:8080/", std::nullopt, true},
      {"mailto:someone@example.com", std::nullopt, true},
      {"tel:+79990001122", std::nullopt, true},
      {"file:///etc/passwd", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"ftp://example.com/", std::nullopt, false},
      {"wendro://open?nonce=x", std::nullopt, false},
      // the globs are case-sensitive and cover the whole text
      {"HTTPS://example.com/", std::nullopt, false},
      {" https://example.com/", std::nullopt, false},
      {"https:example.com", std::nullopt, false},
      {"", std::nullopt, false},
      // no value names a program
      {"https://example.com/", "firefox", false},
      {"mailto:a@b", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The empty brace list is the grant list, which leaves the global scope as the only source of
    // allowed values.
    Result<void> checked = check_open_url(*table, {}, c.url, c.with);
    ASSERT_EQ(checked.ok(), c.allowed);
    if (!c.allowed) {
      // The program is appended whenever one is given, even if it is empty: "mailto:a@b" with ""
      // expects "Not allowed to open url mailto:a@b with ", ending in a space.
      std::string expected = "Not allowed to open url " + std::string(c.url);
      if (c.with) expected += " with " + std::string(*c.with);
      EXPECT_EQ(checked.error(), expected);
    }
  }
}

TEST(OpenerScope, DeniedValuesWinAndProgramsMustBeNamed) {
  ScopeRules command;  // a command scope, as a grant's scope reference would bring it
  command.allowed_values = {{{"url", "https://*"}, {"app", "browser"}}, {{"url", "tel:*"}, {"app", true}}};
  // The first denied value has no "app" and refuses its URLs whatever program is given. The second
  // carries "app": true and is tested only with "browser".
  command.denied_values = {{{"url", "https://bad.test/*"}}, {{"url", "https://worse.test/*"}, {"app", true}}};
  ScopeRules global;
  // The global scope also holds a non-object entry and one keyed on "path" instead of "url";
  // "/tmp/file" is still refused, so neither admits a URL here.
  global.allowed_values = {{{"url", "https://*"}}, 42, {{"path", "/tmp/*"}}};
  CapabilityTable table;
  // The grant reaches this command scope only through its scope_ref of 7, which indexes
  // scope_store.
  table.scope_store[7] = command;
  table.plugin_scopes["opener"] = global;
  CommandGrant with_scope;
  with_scope.scope_ref = 7;
  const GrantList grants = {std::make_shared<const CommandGrant>(with_scope)};

  struct Case {
    std::string_view url;
    std::optional<std::string_view> with;
    bool allowed;
  };
  const Case cases[] = {
      {"https://good.test/", std::nullopt, true},
      {"https://good.test/", "browser", true},
      {"https://good.test/", "other", false},
      {"tel:1", "anything", true},
      {"tel:1", std::nullopt, true},
      {"https://bad.test/x", std::nullopt, false},
      {"https://bad.test/x", "browser", false},  // a denied value without "app" holds for every program
      {"https://worse.test/x", "browser", false},
      {"/tmp/file", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // On failure, the message names the URL and the program, or "(none)".
    EXPECT_EQ(check_open_url(table, grants, c.url, c.with).ok(), c.allowed)
        << c.url << " with " << c.with.value_or("(none)");
  }
}

}  // namespace
}  // namespace wendro
