// Links of the scheme "wendro": the login reply "wendro://open?nonce=…&token=…" and routes for the
// page. What a link asks for is decided here; the caller gives the side effects.
//
// Threads: the caller's. The main thread for run-time links and second starts, a worker for the
// links a start was opened with.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/url.h"

namespace wendro::deep_link {

inline constexpr std::string_view kScheme = "wendro";
inline constexpr std::string_view kLoginHost = "open";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";
inline constexpr std::string_view kDeepLinkEvent = "deep-link";
inline constexpr std::string_view kLoginTokenEvent = "desktop-login-token";
// The links a first start was opened with are routed this long after setup.
inline constexpr std::chrono::milliseconds kStartupReplayDelay{1500};

// Payload of "deep-link".
struct DeepLinkPayload {
  std::string kind;  // the host, "" when none
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // form-decoded, one entry per key, last value
};

// Compact JSON {"kind","path","query"} in that order.
std::string write_deep_link_payload(const DeepLinkPayload& payload);
// {"token": token}
std::string write_login_token_payload(std::string_view token);

enum class WindowStep : std::uint8_t { show, unminimize, focus };
// One effect of a routed link, in the order it happens.
enum class LinkStep : std::uint8_t { emit, window_show, window_focus };
// The login reply brings the window forward before the token goes out; a route tells the page first.
inline constexpr std::array<LinkStep, 3> kLoginSteps{LinkStep::window_show, LinkStep::window_focus,
                                                     LinkStep::emit};
inline constexpr std::array<LinkStep, 3> kRouteSteps{LinkStep::emit, LinkStep::window_show,
                                                     LinkStep::window_focus};
// A second start: after its links are routed, the window comes forward, un-minimized.
inline constexpr std::array<WindowStep, 3> kSecondInstanceSteps{WindowStep::show, WindowStep::unminimize,
                                                                WindowStep::focus};

// What one parsed URL asks for, with the log lines of that decision in order. The query is never
// logged (it holds the login token).
struct LinkDecision {
  enum class Kind : std::uint8_t { rejected, login_incomplete, login, route };
  Kind kind = Kind::rejected;
  std::vector<std::string> lines;
  std::string nonce;        // login
  std::string token;        // login
  DeepLinkPayload payload;  // route
};
LinkDecision decide_deep_link(const url::Url& link);

struct DeepLinkEffects {
  std::function<void(std::string_view line)> log;
  // Empty while the application state is not registered; else consume_nonce on its list.
  std::function<bool(std::string_view nonce)> consume_nonce;
  // Failures are the callee's to drop.
  std::function<void(std::string_view event, const std::string& payload_json)> emit;
  // Does nothing when there is no window "main"; failures are dropped.
  std::function<void(WindowStep step)> window;
};

// Routes one link; every outcome is a log line.
void deep_link(const url::Url& link, const DeepLinkEffects& effects);
// Every argument that parses as a URL, the executable path included, in order; others are skipped.
void deep_link_args(const std::vector<std::string>& args, const DeepLinkEffects& effects);
// The payload of "deep-link://new-url": a JSON array of URL texts, dropped whole unless every one parses.
void on_deep_link_event(std::string_view payload_json, const DeepLinkEffects& effects);

// The one link of a command line that is exactly the executable and one URL of the scheme; such a
// start records it as its current link, and a second start raises "deep-link://new-url" with it.
std::optional<std::string> sole_scheme_link(const std::vector<std::string>& args);

// A later start's arguments at the running instance: `handle_args` is the deep-link facility's own
// pass (it raises the event for a sole scheme link), then every argument is routed, then the window
// comes forward. The working folder is not used.
void on_second_instance(const std::vector<std::string>& args, const std::string& cwd,
                        const DeepLinkEffects& effects,
                        const std::function<void(const std::vector<std::string>& args)>& handle_args);

}  // namespace wendro::deep_link
