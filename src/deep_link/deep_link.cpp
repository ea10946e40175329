/*
 * Decides what a link of the scheme asks for and carries it out through effects the caller
 * supplies. decide_deep_link only classifies a URL and collects log lines. deep_link logs those
 * lines, checks a login nonce through consume_nonce, and runs a fixed step order with a JSON
 * payload. The other entry points gather links from command lines and from the new-url event, then
 * feed each one to deep_link. ordered_json keeps payload keys in the order they were inserted.
 */
#include "deep_link/deep_link.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>

namespace wendro::deep_link {
namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& j) {
  // Decoded query values may hold bytes that are no UTF-8; the page still gets the link.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A link without a query gives no pairs. Otherwise the pairs keep their order, duplicates
// included.
std::vector<std::pair<std::string, std::string>> query_pairs(const url::Url& link) {
  const auto query = link.query();
  if (!query) return {};
  return url::parse_form_urlencoded(*query);
}

// Steps run exactly in the array's order, each effect called synchronously before the next.
void run_steps(std::span<const LinkStep> steps, std::string_view event, const std::string& payload,
               const DeepLinkEffects& effects) {
  for (LinkStep step : steps) {
    switch (step) {
      case LinkStep::emit:
        effects.emit(event, payload);
        break;
      case LinkStep::window_show:
        effects.window(WindowStep::show);
        break;
      case LinkStep::window_focus:
        effects.window(WindowStep::focus);
        break;
    }
  }
}

}  // namespace

std::string write_deep_link_payload(const DeepLinkPayload& payload) {
  Json query = Json::object();
  // decide_deep_link has already merged repeated keys, so each key is inserted once and keeps its
  // position.
  for (const auto& [key, value] : payload.query) query[key] = value;
  Json j;
  j["kind"] = payload.kind;
  j["path"] = payload.path;
  j["query"] = std::move(query);
  return dump(j);
}

std::string write_login_token_payload(std::string_view token) {
  Json j;
  j["token"] = std::string(token);
  return dump(j);
}

// Every returned decision carries at least one log line: the rejection, or the "received" line.
LinkDecision decide_deep_link(const url::Url& link) {
  LinkDecision d;
  if (link.scheme() != kScheme) {
    // The kind is already rejected by default, so returning here needs no assignment.
    d.lines.push_back("deep_link: rejected non-wendro scheme " + std::string(link.scheme()));
    return d;
  }
  // A non-special URL keeps its host as written, so "OPEN" is not the login host.
  const std::string host = link.hostname();
  const std::string path = link.pathname();
  d.lines.push_back("deep_link: received wendro://" + host + path);

  if (host == kLoginHost) {
    std::optional<std::string> nonce;
    std::optional<std::string> token;
    // If a key repeats, the last value wins for both nonce and token. An empty value still counts
    // as present.
    for (auto& [key, value] : query_pairs(link)) {
      if (key == "nonce") nonce = std::move(value);
      if (key == "token") token = std::move(value);
    }
    if (!nonce || !token) {
      d.kind = LinkDecision::Kind::login_incomplete;
      d.lines.push_back("deep_link: open missing nonce or token, ignored");
      return d;
    }
    d.kind = LinkDecision::Kind::login;
    d.nonce = std::move(*nonce);
    d.token = std::move(*token);
    return d;
  }

  // Any host other than the login host, the empty host included, becomes a route.
  d.kind = LinkDecision::Kind::route;
  d.lines.push_back("deep_link: forwarding kind=" + host + " to web router");
  d.payload.kind = host;
  d.payload.path = path;
  // A repeated key keeps the first one's position but takes the last value. For example,
  // a=1&b=2&a=3 gives [a:3, b:2].
  for (auto& [key, value] : query_pairs(link)) {
    auto same = std::find_if(d.payload.query.begin(), d.payload.query.end(),
                             [&key](const auto& pair) { return pair.first == key; });
    if (same != d.payload.query.end()) {
      same->second = std::move(value);
    } else {
      d.payload.query.emplace_back(std::move(key), std::move(value));
    }
  }
  return d;
}

void deep_link(const url::Url& link, const DeepLinkEffects& effects) {
  LinkDecision d = decide_deep_link(link);
  for (const auto& line : d.lines) effects.log(line);
  switch (d.kind) {
    case LinkDecision::Kind::rejected:
    case LinkDecision::Kind::login_incomplete:
      return;
    case LinkDecision::Kind::login:
      // A token is emitted only when a consume_nonce function exists and it returns true for this
      // nonce.
      if (!effects.consume_nonce) {
        effects.log("deep_link: open — AppState missing, ignored");
        return;
      }
      if (!effects.consume_nonce(d.nonce)) {
        effects.log("deep_link: open — unknown/expired nonce, ignored");
        return;
      }
      effects.log("deep_link: open — nonce OK, forwarding token to WebView");
      run_steps(kLoginSteps, kLoginTokenEvent, write_login_token_payload(d.token), effects);
      return;
    case LinkDecision::Kind::route:
      run_steps(kRouteSteps, kDeepLinkEvent, write_deep_link_payload(d.payload), effects);
      return;
  }
}

// Arguments that do not parse are skipped. One that parses as a URL of another scheme is rejected
// with a log line.
void deep_link_args(const std::vector<std::string>& args, const DeepLinkEffects& effects) {
  for (const auto& arg : args) {
    auto link = url::parse_url(arg);
    if (link) deep_link(*link, effects);
  }
}

void on_deep_link_event(std::string_view payload_json, const DeepLinkEffects& effects) {
  // Parsing with exceptions off gives a discarded value on bad JSON; that value is not an array,
  // so the event is dropped.
  const Json payload = Json::parse(payload_json, nullptr, false);
  if (!payload.is_array()) return;
  std::vector<url::Url> links;
  for (const auto& item : payload) {
    // Links are collected first and routed only after all of them parse, so one bad item drops the
    // batch before any link is routed.
    if (!item.is_string()) return;
    auto link = url::parse_url(item.get_ref<const std::string&>());
    if (!link) return;
    links.push_back(std::move(*link));
  }
  for (const auto& link : links) deep_link(link, effects);
}

std::optional<std::string> sole_scheme_link(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto link = url::parse_url(args[1]);
  if (!link || link->scheme() != kScheme) return std::nullopt;
  return link->href();
}

void on_second_instance(const std::vector<std::string>& args, const std::string& cwd,
                        const DeepLinkEffects& effects,
                        const std::function<void(const std::vector<std::string>& args)>& handle_args) {
  (void)cwd;
  handle_args(args);
  deep_link_args(args, effects);
  // The window steps run even when no argument was a link.
  for (WindowStep step : kSecondInstanceSteps) effects.window(step);
}

}  // namespace wendro::deep_link
