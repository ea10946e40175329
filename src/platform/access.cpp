/*
 * Decides whether a named command may run for a window label, a webview label and a caller origin.
 * check_plugin_call sorts the name into the channel fetch, an unchecked shell command, or a
 * checked one. For checked names it asks lookup_grants, which gathers the matching allow grants
 * through visit_matches unless a deny grant's context matches first.
 */
#include "platform/access.h"

#include <utility>

namespace wendro {

// A local context matches only local callers; a remote one needs a remote caller and a pattern,
// and a pattern test that errors counts as no match.
bool CallContext::matches(const CallOrigin& origin) const {
  if (kind == Kind::local) return origin.is_local();
  if (origin.is_local() || !pattern) return false;
  Result<bool> passed = pattern->test(origin.url);
  return passed.ok() && passed.value();
}

namespace {

bool any_label_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  for (const LabelPattern& p : patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

// The labels are the cheap half of the test, so they go first; the outcome is the same.
bool grant_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const CallOrigin& origin) {
  // Either label list may admit the grant; the origin context is tested only after that.
  if (!any_label_matches(grant.webview_patterns, webview_label) &&
      !any_label_matches(grant.window_patterns, window_label)) {
    return false;
  }
  return grant.context.matches(origin);
}

}  // namespace

std::string access_refused_text(std::string_view name) {
  std::string text;
  // 27 is "Command " (8) plus " not allowed by ACL" (19).
  text.reserve(name.size() + 27);
  text.append("Command ").append(name).append(" not allowed by ACL");
  return text;
}

std::string command_not_found_text(std::string_view name) {
  std::string text;
  // 18 is "Command " (8) plus " not found" (10).
  text.reserve(name.size() + 18);
  text.append("Command ").append(name).append(" not found");
  return text;
}

AccessAuthority::AccessAuthority(ManifestTable manifests, CapabilityTable capabilities)
    : manifests_(std::move(manifests)), capabilities_(std::move(capabilities)) {}

template <class Visit>
bool AccessAuthority::visit_matches(std::string_view key, std::string_view window_label,
                                    std::string_view webview_label, const CallOrigin& origin,
                                    Visit&& visit) const {
  // The lock is held through the whole scan, including every visit call, so visit must not lock
  // this mutex.
  std::lock_guard lock(mutex_);
  // A deny entry refuses on its context alone: a narrower deny would be easier to get wrong.
  if (auto denied = capabilities_.deny_list.find(key); denied != capabilities_.deny_list.end()) {
    for (const CommandGrant& grant : denied->second) {
      // A deny match answers false with no visit, whatever the allow list holds.
      if (grant.context.matches(origin)) return false;
    }
  }
  auto allowed = capabilities_.allow_list.find(key);
  if (allowed == capabilities_.allow_list.end()) return false;
  bool any = false;
  for (const CommandGrant& grant : allowed->second) {
    if (grant_matches(grant, window_label, webview_label, origin)) {
      any = true;
      visit(grant, allowed->second.size());
    }
  }
  return any;
}

std::vector<CommandGrant> AccessAuthority::lookup_grants(std::string_view key, std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const CallOrigin& origin) const {
  std::vector<CommandGrant> grants;
  visit_matches(key, window_label, webview_label, origin, [&](const CommandGrant& grant, std::size_t listed) {
    // Reserves once, at the first match, using the allow list's length as the bound.
    if (grants.empty()) grants.reserve(listed);
    grants.push_back(grant);
  });
  return grants;
}

AccessDecision AccessAuthority::check_plugin_call(std::string_view name, std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const CallOrigin& origin) const {
  AccessDecision decision;
  if (name == SHELL_CHANNEL_FETCH) {
    decision.kind = AccessDecision::Kind::channel_fetch;
    return decision;
  }
  const bool plugin_call = name.starts_with(PLUGIN_PREFIX);
  // With check_shell_commands off, shell commands pass without a lookup and carry no grants.
  if (!plugin_call && !capabilities_.check_shell_commands) {
    decision.kind = AccessDecision::Kind::shell;
    return decision;
  }
  decision.grants = lookup_grants(name, window_label, webview_label, origin);
  if (decision.grants.empty()) {
    decision.kind = AccessDecision::Kind::refused;
    return decision;
  }
  // A checked shell command with grants is answered as shell, not admitted.
  if (!plugin_call) {
    decision.kind = AccessDecision::Kind::shell;
    return decision;
  }
  decision.kind = AccessDecision::Kind::admitted;
  std::string_view rest = name.substr(PLUGIN_PREFIX.size());
  // For example, rest "fs|read" gives plugin "fs" and command "read"; with no bar, the whole rest
  // is the plugin and the command is empty.
  std::size_t bar = rest.find('|');
  decision.plugin = rest.substr(0, bar);
  decision.command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
  return decision;
}

const ScopeRules* AccessAuthority::plugin_scope(std::string_view plugin) const {
  // Takes no lock; the answer points into the authority's own table, or is nullptr when the plugin
  // has no scope.
  auto found = capabilities_.plugin_scopes.find(plugin);
  return found == capabilities_.plugin_scopes.end() ? nullptr : &found->second;
}

std::shared_ptr<AccessAuthority> build_access_authority(ManifestTable manifests,
                                                        CapabilityTable capabilities) {
  return std::make_shared<AccessAuthority>(std::move(manifests), std::move(capabilities));
}

}  // namespace wendro
