/*
 * Decides whether a page may hand a URL to the default handler or to a named program, from the
 * JSON values of one or more scope rule sets. The table overload gathers rule sets from the
 * grants' scope references and the plugin-wide "opener" scope, then calls the span overload. That
 * overload checks the denied values first and then the allowed values of every rule set. A single
 * matching denied value refuses, even when an allowed value also matches.
 */
#include "platform/access/opener_scope.h"

#include <string>

#include "platform/url/label_pattern.h"

namespace wendro {
namespace {

// An allowed value without "app" admits only the default handler; a denied one refuses every program.
bool value_matches(const nlohmann::json& value, bool denied, std::string_view url,
                   std::optional<std::string_view> with) {
  // A value that is not an object, or has no string "url", matches nothing in either list.
  if (!value.is_object()) return false;
  auto glob = value.find("url");
  if (glob == value.end() || !glob->is_string()) return false;
  // The URL globs are whole-text, case-sensitive, "*" crossing "/": the label glob's rules exactly.
  Result<LabelPattern> pattern = LabelPattern::compile(glob->get_ref<const std::string&>());
  // A glob that does not compile is treated as no match, not as an error.
  if (!pattern || !pattern->matches(url)) return false;
  auto app = value.find("app");
  if (app == value.end() || (app->is_boolean() && !app->get<bool>())) return denied || !with.has_value();
  // "app": true matches whether or not a program was named.
  if (app->is_boolean()) return true;  // any program, or the default handler
  if (app->is_string()) return with.has_value() && *with == app->get_ref<const std::string&>();
  return false;
}

bool any_matches(std::span<const ScopeRules* const> scopes, bool denied, std::string_view url,
                 std::optional<std::string_view> with) {
  for (const ScopeRules* scope : scopes) {
    if (!scope) continue;
    // With denied set, only denied_values are scanned; otherwise only allowed_values. Null entries
    // in the span are skipped.
    for (const nlohmann::json& value : denied ? scope->denied_values : scope->allowed_values) {
      if (value_matches(value, denied, url, with)) return true;
    }
  }
  return false;
}

}  // namespace

Result<void> check_open_url(std::span<const ScopeRules* const> scopes, std::string_view url,
                            std::optional<std::string_view> with) {
  // An empty span, or one with no matching allowed value, ends up refused.
  if (!any_matches(scopes, true, url, with) && any_matches(scopes, false, url, with)) return {};
  std::string text = "Not allowed to open url ";
  text.append(url);
  if (with) text.append(" with ").append(*with);
  return fail(std::move(text));
}

Result<void> check_open_url(const CapabilityTable& table, const GrantList& grants, std::string_view url,
                            std::optional<std::string_view> with) {
  std::vector<const ScopeRules*> scopes;
  for (const GrantRef& grant : grants) {
    // Grants without a scope reference, and references missing from scope_store, add nothing.
    if (!grant->scope_ref) continue;
    auto scope = table.scope_store.find(*grant->scope_ref);
    if (scope != table.scope_store.end()) scopes.push_back(&scope->second);
  }
  // The plugin-wide scope is appended last. It also applies when no grant carries a scope.
  auto global = table.plugin_scopes.find(std::string_view("opener"));
  if (global != table.plugin_scopes.end()) scopes.push_back(&global->second);
  return check_open_url(scopes, url, with);
}

}  // namespace wendro
