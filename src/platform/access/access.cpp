/*
 * Decides command access for a window label, a webview label and a caller origin, remembering
 * pattern answers within one lookup. Memo keeps up to eight pairs of pattern text and answer.
 * LabelMemo holds one memo per label and ContextMemo one for the caller, so a pattern text
 * repeated across a key's grants is tested once per lookup. lookup_grants builds the memos, takes
 * the mutex, refuses on a matching deny context, then collects the allow grants whose labels and
 * context match.
 */
#include "platform/access/access.h"

#include <array>
#include <utility>

namespace wendro {

// A local context matches only local callers; a remote one needs a remote caller and a pattern,
// and a test error counts as no match.
bool CallContext::matches(const CallOrigin& origin) const {
  if (kind == Kind::local) return origin.is_local();
  if (origin.is_local() || !pattern) return false;
  Result<bool> passed = pattern->test(origin.url);
  return passed.ok() && passed.value();
}

namespace {

// Remembers the answers of one lookup: patterns of the same text answer alike, and the entries of a key
// mostly repeat the same few patterns (a key that holds its contexts twice repeats all of them).
template <class Pattern>
class Memo {
 public:
  template <class Test>
  bool answer(const Pattern& pattern, Test&& test) {
    // Keyed by the text's value, so distinct pattern objects with equal text share one test.
    const std::string& text = pattern.text();
    for (std::size_t i = 0; i < size_; ++i) {
      if (*seen_[i].text == text) return seen_[i].passed;
    }
    const bool passed = test();
    // Only the first eight distinct texts are kept; a ninth is retested on each use. Only a
    // pointer to the text is stored, so a memo lives for one lookup.
    if (size_ < seen_.size()) seen_[size_++] = {&text, passed};
    return passed;
  }

 private:
  struct Seen {
    const std::string* text;
    bool passed;
  };
  std::array<Seen, 8> seen_{};
  std::size_t size_ = 0;
};

class LabelMemo {
 public:
  // One memo per label, since a pattern's answer depends on the label it is tested against.
  explicit LabelMemo(std::string_view label) : label_(label) {}
  bool any(const std::vector<LabelPattern>& patterns) {
    for (const LabelPattern& p : patterns) {
      if (memo_.answer(p, [&] { return p.matches(label_); })) return true;
    }
    return false;
  }

 private:
  std::string_view label_;
  Memo<LabelPattern> memo_;
};

class ContextMemo {
 public:
  explicit ContextMemo(const CallOrigin& origin) : origin_(origin) {}
  bool matches(const CallContext& context) {
    // These cases have no pattern to key on, so they bypass the memo.
    if (context.is_local() || origin_.is_local() || !context.pattern) return context.matches(origin_);
    return memo_.answer(*context.pattern, [&] { return context.matches(origin_); });
  }

 private:
  const CallOrigin& origin_;
  Memo<OriginPattern> memo_;
};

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
  text.reserve(name.size() + 18);
  text.append("Command ").append(name).append(" not found");
  return text;
}

AccessAuthority::AccessAuthority(ManifestTable manifests, CapabilityTable capabilities)
    : manifests_(std::move(manifests)), capabilities_(std::move(capabilities)) {}

GrantList AccessAuthority::lookup_grants(std::string_view key, std::string_view window_label,
                                         std::string_view webview_label, const CallOrigin& origin) const {
  GrantList grants;
  // The memos are made before the lock and dropped at return, so cached answers never outlive one
  // call.
  ContextMemo context(origin);
  LabelMemo window(window_label);
  LabelMemo webview(webview_label);
  std::lock_guard lock(mutex_);
  // A deny entry refuses on its context alone, whatever its labels say.
  if (auto denied = capabilities_.deny_list.find(key); denied != capabilities_.deny_list.end()) {
    for (const GrantRef& grant : denied->second) {
      // A matching deny grant answers the empty list, which check_plugin_call reports as refused.
      if (context.matches(grant->context)) return grants;
    }
  }
  auto allowed = capabilities_.allow_list.find(key);
  if (allowed == capabilities_.allow_list.end()) return grants;
  for (const GrantRef& grant : allowed->second) {
    // The labels are the cheap half of the test, so they go first; the outcome is the same.
    if (!webview.any(grant->webview_patterns) && !window.any(grant->window_patterns)) continue;
    if (!context.matches(grant->context)) continue;
    if (grants.empty()) grants.reserve(allowed->second.size());
    grants.push_back(grant);
  }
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
  // Takes no lock; the answer points into the authority's table, or is nullptr when the plugin has
  // no scope.
  auto found = capabilities_.plugin_scopes.find(plugin);
  return found == capabilities_.plugin_scopes.end() ? nullptr : &found->second;
}

std::shared_ptr<AccessAuthority> build_access_authority(ManifestTable manifests,
                                                        CapabilityTable capabilities) {
  return std::make_shared<AccessAuthority>(std::move(manifests), std::move(capabilities));
}

}  // namespace wendro
