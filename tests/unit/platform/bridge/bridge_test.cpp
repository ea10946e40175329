/*
 * Exercises the bridge between the web pages and the native shell: the Z85 invoke key, the
 * classification of call origins, navigation decisions and command admission, delivery of invoke
 * messages to a command handler, decoding of ipc-scheme requests under size and depth limits,
 * answer encoding, the injected scripts and the event system. Most tests loop over a table of
 * cases. Several tests touch process-wide state: the invoke key, the registered schemes, the event
 * sink and the listeners. The event tests clear the sink and forget their listeners at the end, so
 * later tests start empty.
 */
#include "platform/bridge/bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "config/origins.h"
#include "platform/bridge/events.h"
#include "platform/bridge/json_limits.h"
#include "platform/bridge/navigation_policy.h"
#include "platform/bridge/page_api.h"
#include "platform/bridge/z85.h"
#include "platform/core/runtime.h"
#include "tests/unit/fakes.h"

namespace wendro {
namespace {

// Each int is narrowed to uint8_t, so only values from 0 to 255 keep their value.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The product's origins, as the program hands them to the builder.
const ProductOrigins kProduct = product_origins();
// A reference into kProduct. It is valid because kProduct is defined just above and so is
// initialised first in this file.
const PageHosts& kHosts = kProduct.page_hosts;

// Text that fails to parse records a test failure and yields a default Url, so the calling test
// goes on with an empty URL instead of stopping.
url::Url parsed(std::string_view text) {
  auto u = url::parse_url(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? *u : url::Url{};
}

// ---- Z85 and the key ----

TEST(Z85, ReferenceVectorsAndLimits) {
  // Four bytes become five characters, so these eight bytes encode to ten characters and decode
  // back to the same bytes.
  EXPECT_EQ(z85_encode(bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B})), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}));
  EXPECT_EQ(z85_encode(bytes({0, 0, 0, 0})), "00000");
  EXPECT_EQ(z85_encode(bytes({0xFF, 0xFF, 0xFF, 0xFF})), "%nSc0");
  EXPECT_EQ(z85_decode("%nSc0"), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(z85_encode({}), "");

  // A wrong length or character gives an empty result, never partial output, as the following
  // checks show.
  EXPECT_FALSE(z85_encode(bytes({1, 2, 3})));  // not a multiple of 4
  // The two literals join into nine characters, which is not a whole number of five-character
  // groups.
  EXPECT_FALSE(
      z85_decode("Hello"
                 "Worl"));             // not a multiple of 5
  EXPECT_FALSE(z85_decode("Hell\""));  // outside the alphabet
  EXPECT_FALSE(z85_decode("%nSc1"));   // above 2^32 - 1
}

TEST(InvokeKey, TwentyZ85CharactersOfSixteenBytesMadeOnce) {
  // invoke_key returns a reference to one process-wide string; the address check below shows that
  // a second call returns that same object, not a new key.
  const std::string& key = invoke_key();
  // At five characters per four bytes, 20 characters decode to 16 bytes.
  ASSERT_EQ(key.size(), 20u);
  auto decoded = z85_decode(key);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 16u);
  EXPECT_EQ(&invoke_key(), &key);
  EXPECT_TRUE(invoke_key_matches(key));
  std::string other = key;
  // Swapping only the last character between '0' and '1' keeps the length, so this refusal comes
  // from the content alone.
  other[19] = other[19] == '0' ? '1' : '0';
  EXPECT_FALSE(invoke_key_matches(other));
  EXPECT_FALSE(invoke_key_matches(key.substr(0, 19)));
  EXPECT_FALSE(invoke_key_matches(""));
}

// ---- call origin and admission ----

TEST(CallOriginRules, ClassifiesEachRule) {
  // "ipc" is registered, yet its own origin is still not local, as one case below shows.
  const std::vector<std::string> protocols = {"ipc", "asset"};
  const std::optional<url::Url> no_frontend;
  struct Case {
    std::string_view url;
    bool local;
  } cases[] = {
      // The embedded pages' origin, registered or not, and its look-alikes.
      {"shell://localhost", true},
      {"shell://localhost/", true},
      {"shell://localhost/index.html?x#y", true},
      {"shell://localhost.evil/", false},
      {"shell://localhost:8080/", false},
      {"shell://u:p@localhost/", false},
      {"shell://LOCALHOST/", false},
      {"shell://evil.test/", false},
      {"http://shell.localhost.evil/", false},
      {"https://shell.localhost.evil/", false},
      {"ftp://localhost/", false},
      {"file://localhost/index.html", false},
      // A registered content scheme's exact origin.
      {"asset://localhost", true},
      {"asset://localhost/x", true},
      {"asset://localhost:1/", false},
      {"asset://u@localhost/", false},
      {"asset://localhost.other.test/", false},
      {"asset://shell.localhost/", false},
      {"other://localhost/", false},  // not registered
      {"ipc://localhost", false},     // the command scheme serves no documents
      // http(s) on a localhost name never: any local process may listen there.
      {"https://shell.localhost", false},
      {"http://shell.localhost/index.html", false},
      {"https://shell.localhost:8443/", false},
      {"http://ipc.localhost:1234/", false},
      {"http://asset.localhost/x", false},
      {"https://localhost/", false},
      {"https://ipc.example.com/", false},
      {"https://wendro.test", false},
      {"https://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    auto origin = classify_call_origin(parsed(c.url), no_frontend, protocols);
    EXPECT_EQ(origin.is_local(), c.local) << c.url;
    // A remote origin keeps the parsed URL unchanged, so its href matches a fresh parse of the
    // same text.
    if (!origin.is_local()) {
      EXPECT_EQ(origin.url.href(), parsed(c.url).href());
    }
  }

  // A front-end URL: same scheme, host and port.
  const std::optional<url::Url> frontend = parsed("http://127.0.0.1:1420/app");
  EXPECT_TRUE(classify_call_origin(parsed("http://127.0.0.1:1420"), frontend, {}).is_local());
  EXPECT_FALSE(classify_call_origin(parsed("http://127.0.0.1:1421"), frontend, {}).is_local());
  EXPECT_FALSE(classify_call_origin(parsed("https://127.0.0.1:1420"), frontend, {}).is_local());
  // ... but never one on a localhost name.
  const std::optional<url::Url> on_localhost = parsed("http://shell.localhost:1420/");
  EXPECT_FALSE(classify_call_origin(parsed("http://shell.localhost:1420"), on_localhost, {}).is_local());
}

TEST(NavigationPolicy, OwnPagesStayOtherWebPagesGoToTheBrowser) {
  using D = NavigationDecision;
  const std::optional<url::Url> no_frontend;
  struct Case {
    std::string_view url;
    D decision;
  } cases[] = {
      {"https://wendro.test/app", D::allow},
      {"https://wendro.test:443/x?y#z", D::allow},  // the default port written out
      {"https://beta.wendro.test/", D::allow},
      {"https://dev.wendro.test/app", D::allow},
      {"https://alt-wendro.test/app", D::allow},
      {"https://WENDRO.test/app", D::allow},
      {"https://user@wendro.test/", D::allow},
      {"http://wendro.test/app", D::hand_to_browser},
      {"https://wendro.test:8443/app", D::hand_to_browser},
      {"https://x.wendro.test/", D::hand_to_browser},
      {"https://wendro.test.other.test/", D::hand_to_browser},
      {"https://other.test/", D::hand_to_browser},
      {"http://shell.localhost:4000/", D::hand_to_browser},
      {"http://ipc.localhost:4000/", D::hand_to_browser},
      {"https://127.0.0.1/", D::hand_to_browser},
      {"file:///etc/passwd", D::refuse},
      {"ipc://localhost/wendro_diag", D::refuse},
      {"data:text/html,x", D::refuse},
      {"about:blank", D::refuse},
      {"javascript:alert(1)", D::refuse},
      {"mailto:a@x.test", D::refuse},
      {"bench://localhost/index.html", D::refuse},  // no such front end here
      {"shell://localhost/", D::allow},
      {"shell://localhost/index.html?x#y", D::allow},
      {"shell://localhost:1/", D::refuse},
      {"shell://localhost.evil/", D::refuse},
      {"shell://u@localhost/", D::refuse},
      {"http://shell.localhost/", D::hand_to_browser},
      {"not a url", D::refuse},
      {"", D::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.url, no_frontend, kHosts), c.decision) << c.url;

  // A front end given as a URL is an own page too, unless it names a localhost host over http(s).
  const std::optional<url::Url> bench = parsed("bench://localhost");
  EXPECT_EQ(decide_navigation("bench://localhost/index.html", bench, kHosts), D::allow);
  EXPECT_EQ(decide_navigation("bench://other/index.html", bench, kHosts), D::refuse);
  const std::optional<url::Url> on_localhost = parsed("http://shell.localhost:1420/");
  EXPECT_EQ(decide_navigation("http://shell.localhost:1420/", on_localhost, kHosts), D::hand_to_browser);

  // Patterns list the product hosts first, then the front end, then the embedded pages' origin. A
  // front end on a localhost name over http is left out, which leaves five patterns.
  EXPECT_EQ(own_page_patterns(bench, kHosts),
            (std::vector<std::string>{"https://wendro.test/*", "https://beta.wendro.test/*",
                                      "https://dev.wendro.test/*", "https://alt-wendro.test/*",
                                      "bench://localhost/*", "shell://localhost/*"}));
  EXPECT_EQ(
      own_page_origins(no_frontend, kHosts),
      (std::vector<std::string>{"https://wendro.test", "https://beta.wendro.test", "https://dev.wendro.test",
                                "https://alt-wendro.test", "shell://localhost"}));
  EXPECT_EQ(own_page_patterns(on_localhost, kHosts).size(), 5u);
}

TEST(Admission, MainWindowWithLocalOrProductOrigins) {
  // Only "main" with a local origin, "wendro.test" or "beta.wendro.test" is admitted. Hosts that
  // navigation allows, such as "dev.wendro.test", still fail here.
  const auto admitted = compile_command_origins(kProduct.command_origin_patterns);
  struct Case {
    std::string_view url;  // empty: local
    std::string_view window;
    bool admitted;
  } cases[] = {
      {"", "main", true},
      {"", "other", false},
      {"https://wendro.test", "main", true},
      {"https://wendro.test/app?x=1#frag", "main", true},
      {"https://beta.wendro.test/deep/path?q#f", "main", true},
      {"https://wendro.test", "other", false},
      {"https://dev.wendro.test", "main", false},
      {"https://alt-wendro.test", "main", false},
      {"http://wendro.test", "main", false},
      {"https://wendro.test:8443", "main", false},
      {"https://x.wendro.test", "main", false},
      {"https://wendro.test.evil.test", "main", false},
  };
  for (const auto& c : cases) {
    // An empty URL stands for a local origin, which has no URL to parse.
    CallOrigin origin = c.url.empty() ? CallOrigin::local() : CallOrigin::remote(parsed(c.url));
    EXPECT_EQ(admits_shell_command(c.window, origin, admitted), c.admitted) << c.url << " " << c.window;
  }
}

// ---- delivery ----

struct Answers {
  // Collects every answer sent through the sink, in order.
  std::vector<InvokeResponse> got;
  InvokeResolver::Sink sink() {
    // The sink captures `this`, so an Answers must outlive every resolver that holds its sink.
    return [this](InvokeResponse r) { got.push_back(std::move(r)); };
  }
};

InvokeMessage message(std::string name, std::string call_url) {
  InvokeMessage m;
  m.name = std::move(name);
  m.call_url = std::move(call_url);
  // The process's own key is preset, so a message passes the key check unless a case overwrites
  // it.
  m.key = invoke_key();
  return m;
}

TEST(DeliverInvoke, KeyOriginPluginsAdmissionAndDispatch) {
  std::vector<std::string> dispatched;
  BridgeContext context;
  context.page_hosts = kHosts;
  context.command_origins = compile_command_origins(kProduct.command_origin_patterns);
  // The handler claims only the exact name "known", records its origin and resolves. For any other
  // name it returns false, which gives the "not found" answer. Admission comes first: "Known" from
  // "dev.wendro.test" gets "not allowed by ACL", not "not found".
  context.shell_commands = [&](InvokeCall& call) {
    if (call.name != "known") return false;
    dispatched.push_back(call.origin.is_local() ? "local" : call.origin.url.href());
    call.resolver.resolve("done");
    return true;
  };
  struct Case {
    std::string name;
    std::string url;
    std::string key;                       // "" = the process's key
    std::optional<InvokeResponse> answer;  // nothing: dropped
  } cases[] = {
      {"known", "https://wendro.test", "", InvokeResponse{true, {InvokeBody::Kind::json, "\"done\""}}},
      {"known", "https://shell.localhost", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command known not allowed by ACL\""}}},
      {"Known", "https://wendro.test", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command Known not found\""}}},
      {"known", "https://dev.wendro.test", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command known not allowed by ACL\""}}},
      {"Known", "https://dev.wendro.test", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command Known not allowed by ACL\""}}},
      {"known", "null", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command known not allowed by ACL\""}}},
      // Without an authority every plugin name is refused as an absent key would be.
      {"plugin:window|close", "https://wendro.test", "",
       InvokeResponse{false, {InvokeBody::Kind::json, "\"Command plugin:window|close not allowed by ACL\""}}},
      {"known", "https://wendro.test", "wrong-key-0123456789", std::nullopt},
      {"known", "https://wendro.test", "-", std::nullopt},
  };
  for (const auto& c : cases) {
    Answers answers;
    auto m = message(c.name, c.url);
    // "-" clears the key to test an absent one. Any other non-empty value replaces the valid key.
    if (c.key == "-")
      m.key.clear();
    else if (!c.key.empty())
      m.key = c.key;
    auto delivery = deliver_invoke(context, m, answers.sink());
    // A dropped call gets no answer at all, not even a refusal.
    if (!c.answer) {
      EXPECT_EQ(delivery, Delivery::dropped) << c.name << " " << c.url;
      EXPECT_TRUE(answers.got.empty());
      continue;
    }
    EXPECT_EQ(delivery, Delivery::delivered);
    ASSERT_EQ(answers.got.size(), 1u) << c.name << " " << c.url;
    EXPECT_EQ(answers.got[0].ok, c.answer->ok) << c.name << " " << c.url;
    EXPECT_EQ(answers.got[0].body.data, c.answer->body.data) << c.name << " " << c.url;
  }
  EXPECT_EQ(dispatched, (std::vector<std::string>{"https://wendro.test/"}));
}

// The classification of the last origin is kept between calls: it must follow a new window label and a
// scheme registered after it was made.
TEST(DeliverInvoke, AKeptClassificationFollowsTheWindowAndTheRegisteredSchemes) {
  int dispatched = 0;
  BridgeContext context;
  context.command_origins = compile_command_origins(kProduct.command_origin_patterns);
  context.shell_commands = [&](InvokeCall& call) {
    ++dispatched;
    call.resolver.resolve(nullptr);
    return true;
  };
  // answers.got.at(0) throws if a delivery sends no answer, so every call here must be answered,
  // whether admitted or not.
  auto deliver = [&](std::string url, std::string window = "main") {
    Answers answers;
    auto m = message("known", std::move(url));
    m.window_label = std::move(window);
    deliver_invoke(context, std::move(m), answers.sink());
    return answers.got.at(0).ok;
  };
  EXPECT_TRUE(deliver("https://wendro.test"));
  // The same origin from another window is refused, so a kept classification does not carry
  // admission across window labels.
  EXPECT_FALSE(deliver("https://wendro.test", "other"));
  EXPECT_TRUE(deliver("https://wendro.test"));
  EXPECT_FALSE(deliver("kept-test://localhost"));
  // This registers the scheme for the whole process. The next call from the same origin is then
  // local and admitted, which the earlier refusal rules out as a stale classification.
  note_registered_protocol("kept-test");
  EXPECT_TRUE(deliver("kept-test://localhost"));
  // Only the three admitted calls reached the handler.
  EXPECT_EQ(dispatched, 3);
}

TEST(InvokeResolverTest, AnswersOnceAndAnswersADroppedCall) {
  Answers answers;
  {
    InvokeResolver r(answers.sink());
    // The copy shares the answered state. After r resolves, copy.answered() is true and its
    // rejection is never sent.
    InvokeResolver copy = r;
    r.resolve(nlohmann::json{{"a", 1}});
    copy.reject("late");
    EXPECT_TRUE(copy.answered());
  }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got[0].ok);
  EXPECT_EQ(answers.got[0].body.data, R"({"a":1})");

  answers.got.clear();
  { InvokeResolver forgotten(answers.sink()); }
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_FALSE(answers.got[0].ok);
}

// ---- transport ----

struct BodyReads {
  int count = 0;
};

// `reads` counts the reads of the body.
port::SchemeRequest request(std::string method, port::Headers headers, std::string body = "{}",
                            std::string uri = "ipc://localhost/wendro_diag", BodyReads* reads = nullptr) {
  // The reader receives the decoder's limit and returns nothing when the body is larger, so an
  // oversized body is never handed over.
  auto read = [body = std::move(body), reads](std::size_t limit) -> std::optional<std::string> {
    if (reads) ++reads->count;
    if (body.size() > limit) return std::nullopt;
    return body;
  };
  // The last field is the webview label, which a decoded message carries as "main".
  return {std::move(method), std::move(uri), std::move(headers), std::move(read), "main"};
}

// A well-formed call. Its error id 4294967295 is the largest 32-bit unsigned value, so decoding
// must keep the full range.
port::Headers call_headers(std::string content_type = "application/json") {
  return {{"Origin", "https://wendro.test"},
          {"Shell-Invoke-Key", invoke_key()},
          {"Shell-Callback", "17"},
          {"Shell-Error", "4294967295"},
          {"Content-Type", std::move(content_type)}};
}

// The first matching name wins, and "<absent>" tells a missing header apart from an empty one.
std::string header(const port::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<absent>";
}

// Removes every header whose name matches exactly, case included.
port::Headers without(port::Headers h, std::string_view name) {
  std::erase_if(h, [&](const auto& kv) { return kv.first == name; });
  return h;
}

TEST(IpcRequest, RefusalsAndMethods) {
  struct Case {
    std::string what;
    port::SchemeRequest request;
    int status;
    std::string body;
  } cases[] = {
      {"options", request("OPTIONS", {}), 200, ""},
      {"no key", request("POST", without(call_headers(), "Shell-Invoke-Key")), 400,
       "missing Shell-Invoke-Key header"},
      {"no origin", request("POST", without(call_headers(), "Origin")), 400, "missing Origin header"},
      {"neither: the key is named",
       request("GET", without(without(call_headers(), "Origin"), "Shell-Invoke-Key")), 400,
       "missing Shell-Invoke-Key header"},
      {"get", request("GET", call_headers()), 405, "only POST and OPTIONS are allowed"},
      {"no callback id", request("POST", without(call_headers(), "Shell-Callback")), 400,
       "missing Shell-Callback header"},
      {"bad error id", request("POST", without(call_headers(), "Shell-Error")), 400,
       "missing Shell-Error header"},
      {"form body", request("POST", call_headers("text/plain;charset=UTF-8"), "x"), 400,
       "unsupported Content-Type: text/plain;charset=UTF-8"},
  };
  // Every refusal, the 200 answer to OPTIONS included, carries Access-Control-Allow-Origin "*".
  for (auto& c : cases) {
    auto decoded = decode_ipc_request(c.request);
    auto* r = std::get_if<port::SchemeResponse>(&decoded);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
    EXPECT_EQ(header(*r, "Access-Control-Allow-Origin"), "*") << c.what;
  }
  auto options = decode_ipc_request(request("OPTIONS", {}));
  EXPECT_EQ(header(std::get<port::SchemeResponse>(options), "Access-Control-Allow-Headers"), "*");

  // The key decides before the body is read: a wrong key or none never reads it.
  auto headers = call_headers();
  // headers[1] is Shell-Invoke-Key in call_headers' order. The new value has the right length of
  // 20 but is the wrong key.
  headers[1].second = "0123456789abcdefghij";
  BodyReads reads;
  // A wrong key gives IpcDropped with no response at all, even for a GET that would otherwise get
  // 405.
  EXPECT_TRUE(std::holds_alternative<IpcDropped>(
      decode_ipc_request(request("POST", headers, std::string(1000, '['), "ipc://localhost/x", &reads))));
  EXPECT_TRUE(std::holds_alternative<IpcDropped>(decode_ipc_request(request("GET", headers))));
  (void)decode_ipc_request(
      request("POST", without(call_headers(), "Shell-Invoke-Key"), "{}", "ipc://localhost/x", &reads));
  // Neither the wrong-key request nor the keyless one called the body reader.
  EXPECT_EQ(reads.count, 0);
}

TEST(IpcRequest, SizeAndDepthLimits) {
  // Over the size limit: refused unread, for JSON and raw bodies alike.
  for (const char* type : {"application/json", "application/octet-stream"}) {
    // One byte over MAX_CALL_BYTES is refused. The message's figure, 16777216, is 16 × 1024 ×
    // 1024.
    auto big = decode_ipc_request(request("POST", call_headers(type), std::string(MAX_CALL_BYTES + 1, ' ')));
    auto* r = std::get_if<port::SchemeResponse>(&big);
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(r->body, "the body is larger than the limit of 16777216 bytes");
  }
  // A body of exactly MAX_CALL_BYTES is accepted, so the limit is inclusive.
  auto at_limit = decode_ipc_request(
      request("POST", call_headers("application/octet-stream"), std::string(MAX_CALL_BYTES, 'x')));
  EXPECT_TRUE(std::holds_alternative<InvokeMessage>(at_limit));

  // nested(3) gives "[[[]]]", three levels.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The outer object adds one level, so "a" holding MAX_JSON_DEPTH - 1 arrays totals 512 and
  // passes, while one more array makes 513 and fails.
  struct Case {
    std::string body;
    std::string error;  // empty: parsed
  } cases[] = {
      {"{\"a\":" + nested(MAX_JSON_DEPTH - 1) + "}", ""},
      {"{\"a\":" + nested(MAX_JSON_DEPTH) + "}", "the JSON nests deeper than the limit of 512 levels"},
      {nested(100000), "the JSON nests deeper than the limit of 512 levels"},
      {std::string(100000, '['), "the JSON nests deeper than the limit of 512 levels"},  // unclosed too
      {"{nope", "the body is not valid JSON"},
      {"{} x", "the body is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_ipc_request(request("POST", call_headers(), c.body));
    auto* m = std::get_if<InvokeMessage>(&decoded);
    ASSERT_TRUE(m);
    // Decoding only stores the JSON text. Syntax and depth errors appear when parse_call_args
    // runs, not in decode_ipc_request.
    ASSERT_TRUE(m->json_args);  // left for a worker
    auto outcome = parse_call_args(*m);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.ok()) << outcome.error();
    } else {
      ASSERT_FALSE(outcome.ok()) << c.body.substr(0, 40);
      EXPECT_EQ(outcome.error(), c.error);
    }
  }
}

TEST(JsonDepth, MeasuredWithoutRecursion) {
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* at = &deep;
  // Each step points `at` at the inner array just appended, giving 100000 nested levels without
  // recursion.
  for (int i = 0; i < 100000; ++i) at = &at->emplace_back(nlohmann::json::array());
  EXPECT_TRUE(json_deeper_than(deep, MAX_JSON_DEPTH));
  EXPECT_FALSE(json_deeper_than(nlohmann::json(1), 0));
  // A scalar counts 0, as the previous line shows. Here the object is 1, the array 2, the inner
  // object 3 and the empty array 4, so the depth is 4: not deeper than 4, but deeper than 3.
  EXPECT_FALSE(json_deeper_than(nlohmann::json::parse(R"({"a":[1,{"b":[]}]})"), 4));
  EXPECT_TRUE(json_deeper_than(nlohmann::json::parse(R"({"a":[1,{"b":[]}]})"), 3));
}

TEST(IpcRequest, DecodesACall) {
  port::Headers headers = call_headers();
  for (auto& [k, v] : headers) {
    for (auto& ch : k)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));  // names ignore case
  }
  // A repeated name: the first counts.
  headers.emplace_back("Origin", "https://other.test");
  headers.emplace_back("Shell-Callback", "99");
  // The path is percent-decoded into the command name, and the query after "?" is dropped.
  auto decoded = decode_ipc_request(request("POST", headers, R"({"status":{"b":1}})",
                                            "ipc://localhost/plugin%3Aevent%7Clisten%20x?ignored"));
  auto* m = std::get_if<InvokeMessage>(&decoded);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "plugin:event|listen x");
  ASSERT_TRUE(parse_call_args(*m).ok());
  EXPECT_EQ(m->args, nlohmann::json::parse(R"({"status":{"b":1}})"));
  // call_url is taken from the Origin header, not from the request URI.
  EXPECT_EQ(m->call_url, "https://wendro.test");
  EXPECT_EQ(m->callback, 17u);
  EXPECT_EQ(m->error, 4294967295u);
  EXPECT_EQ(m->webview_label, "main");

  auto empty = decode_ipc_request(request("POST", call_headers(), "{}"));
  auto* e = std::get_if<InvokeMessage>(&empty);
  ASSERT_TRUE(e);
  ASSERT_TRUE(parse_call_args(*e).ok());
  // "{}" parses to an empty object, not to null.
  EXPECT_EQ(e->args, nlohmann::json::object());

  // An octet-stream body becomes binary args as sent, with no JSON parsing, so a zero byte and
  // 0xFF survive.
  auto raw = decode_ipc_request(
      request("POST", call_headers("application/octet-stream"), std::string("\x00\xff", 2)));
  auto* r = std::get_if<InvokeMessage>(&raw);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->args.is_binary());
  EXPECT_EQ(r->args.get_binary(), bytes({0, 255}));
}

// The page sends the name through encodeURIComponent: "+" is a plus and a stray "%" is kept, so a
// name the page did not encode that way is looked up as sent.
TEST(IpcRequest, CommandNamesAreDecodedAsSent) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"wendro_diag", "wendro_diag"},
      {"wendro%5Fdiag", "wendro_diag"},
      {"a+b", "a+b"},
      {"a%2Bb", "a+b"},
      {"%zz", "%zz"},
      {"x%4", "x%4"},
      {"%", "%"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"a%2Fb%3Fc%23d", "a/b?c#d"},
      {"a?b#c", "a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto decoded =
        decode_ipc_request(request("POST", call_headers(), "{}", std::string("ipc://localhost/") + c.path));
    auto* m = std::get_if<InvokeMessage>(&decoded);
    ASSERT_TRUE(m) << c.path;
    // Only complete "%XX" escapes are decoded, and "?" or "#" ends the name: "a?b#c" looks up "a".
    EXPECT_EQ(m->name, c.name) << c.path;
  }
}

TEST(IpcAnswer, HeadersAndBodies) {
  // answer_of turns a JSON value or a failure into an answer. The JSON body is sent serialized, so
  // a string arrives in quotes.
  auto ok = ipc_response(answer_of(nlohmann::json("1.0.2")));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(header(ok, "Shell-Response"), "ok");
  EXPECT_EQ(header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(header(ok, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(ok, "Access-Control-Expose-Headers"), "Shell-Response");
  EXPECT_EQ(ok.body, "\"1.0.2\"");

  // An error body is sent as a JSON string too, and Shell-Response becomes "error".
  auto err = ipc_response(answer_of(fail("Command x not found")));
  EXPECT_EQ(header(err, "Shell-Response"), "error");
  EXPECT_EQ(err.body, "\"Command x not found\"");  // the error text as a JSON string

  EXPECT_EQ(ipc_response(answer_of(nlohmann::json(nullptr))).body, "null");
  // The body kind chooses the Content-Type: text gives text/plain and bytes gives
  // application/octet-stream.
  EXPECT_EQ(header(ipc_response({true, InvokeBody::text("hi")}), "Content-Type"), "text/plain");
  EXPECT_EQ(header(ipc_response({true, {InvokeBody::Kind::bytes, "ab"}}), "Content-Type"),
            "application/octet-stream");
}

TEST(BridgeScripts, FillsThePlaceholdersAsJsonStrings) {
  const std::vector<std::string_view> api = {
      R"(const K = "__SHELL_INVOKE_KEY_VALUE__", W = "__SHELL_WINDOW_LABEL_VALUE__", V = "__SHELL_WEBVIEW_LABEL_VALUE__";)"
      R"( const O = "__SHELL_PAGE_ORIGINS_VALUE__";)",
      "plugin();"};
  const std::vector<std::string> origins = {"https://a.test", "x://localhost"};
  // Each quoted placeholder is replaced, quotes included, by the JSON encoding of its value. So
  // ab"c becomes "ab\"c", we\b becomes "we\\b", and the origins list becomes an array literal.
  auto out = bridge_scripts(api, "ab\"c", "main", "we\\b", origins);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0],
            R"(const K = "ab\"c", W = "main", V = "we\\b"; const O = ["https://a.test","x://localhost"];)");
  // A script without placeholders passes through unchanged.
  EXPECT_EQ(out[1], "plugin();");
}

TEST(PageApiScripts, CoreThenTheSevenPluginsInTheRecordsOrder) {
  const auto scripts = page_api_scripts();
  // One core script plus seven plugin scripts.
  ASSERT_EQ(scripts.size(), 8u);
  // The core makes the object and carries the built-in members.
  EXPECT_NE(scripts[0].find("window.__SHELL__ = {"), std::string_view::npos);
  EXPECT_NE(scripts[0].find("event: {"), std::string_view::npos);
  for (std::string_view member :
       {"api.window =", "api.webview =", "api.app =", "api.path =", "api.resources ="}) {
    EXPECT_NE(scripts[0].find(member), std::string_view::npos) << member;
  }
  const std::string_view plugins[] = {
      "api.autostart =", "api.deepLink =", "api.globalShortcut =", "api.notification =",
      "api.opener =",    "api.store =",    "api.updater ="};
  const std::string_view guard = "if (!api || !api.core) return;";
  for (std::size_t i = 0; i < std::size(plugins); ++i) {
    const std::string_view script = scripts[i + 1];
    EXPECT_EQ(script.find("window.__SHELL__ = {"), std::string_view::npos) << plugins[i];
    const auto checked = script.find(guard);
    const auto added = script.find(plugins[i]);
    ASSERT_NE(added, std::string_view::npos) << plugins[i];
    // If the guard were missing, find would return npos, the largest size_t, and this check would
    // fail as well.
    EXPECT_LT(checked, added) << plugins[i];  // the member is added only to an existing core
  }
}

// ---- events ----

TEST(EventNames, AllowedCharacters) {
  for (std::string_view ok :
       {"ptt:down", "shell:ptt-status", "deep-link://new-url", "store://change", "A_9"}) {
    // Letters, digits, ':', '-', '/' and '_' are accepted.
    EXPECT_TRUE(check_event_name(ok).ok()) << ok;
  }
  // The empty name, a space, a dot, other punctuation, non-ASCII bytes, a quote and a newline are
  // all refused.
  for (std::string_view bad : {"", "a b", "a.b", "tray!", "\xc3\xa9", "a\"b", "x\n"}) {
    EXPECT_FALSE(check_event_name(bad).ok()) << bad;
  }
  auto err = check_event_name("a b");
  // The error quotes the offending name.
  EXPECT_NE(err.error().find("\"a b\""), std::string::npos);
  // emit_event checks the name too and refuses before queueing anything.
  EXPECT_FALSE(emit_event("a b", nullptr).ok());
}

TEST(Events, DeliveredToListenersInEmitOrderFromAnyThread) {
  QueueLoop loop;
  std::vector<std::pair<std::string, std::string>> delivered;
  set_event_sink(
      [&](std::string_view label, const std::string& script) { delivered.emplace_back(label, script); });
  // listen returns an event id, and the third argument is the page's handler id used in
  // runCallback. The other two listeners are not kept because they are never unlistened by id.
  const auto a = listen("main", "tick", 100);
  const auto b = listen("main", "tick", 101);
  listen("other", "tick", 200);
  listen("main", "tock", 300);

  ASSERT_TRUE(emit_event("tick", nlohmann::json{{"n", 0}}).ok());
  std::thread worker([] {
    // Emits from another thread queue like those from the test thread.
    for (int n = 1; n <= 50; ++n) ASSERT_TRUE(emit_event("tick", nlohmann::json{{"n", n}}).ok());
  });
  worker.join();
  // Nothing reaches the sink until the loop is pumped, whichever thread emitted.
  EXPECT_TRUE(delivered.empty());  // only through the main loop
  loop.pump();

  // Two webviews per emit, each in emit order.
  ASSERT_EQ(delivered.size(), 102u);
  // 51 emits (n = 0 to 50) each reach "main" and "other" once, giving 102 scripts. The "main"
  // scripts must carry n in emit order.
  int main_n = 0;
  for (const auto& [label, script] : delivered) {
    if (label != "main") continue;
    // One script per webview per emit holds the callbacks of all its listeners for that event. The
    // "tock" listener's 300 never appears.
    EXPECT_NE(script.find("p={\"n\":" + std::to_string(main_n) + "}"), std::string::npos) << script;
    EXPECT_NE(script.find("runCallback(100,{event:e,id:" + std::to_string(a)), std::string::npos);
    EXPECT_NE(script.find("runCallback(101,{event:e,id:" + std::to_string(b)), std::string::npos);
    EXPECT_EQ(script.find("runCallback(300"), std::string::npos);
    ++main_n;
  }
  EXPECT_EQ(main_n, 51);

  delivered.clear();
  unlisten("main", "tick", a);
  // emit_to reaches only "main", and after unlisten only handler 101 is called there.
  ASSERT_TRUE(emit_event_to("main", "tick", nullptr).ok());
  loop.pump();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second.find("runCallback(100"), std::string::npos);
  EXPECT_NE(delivered[0].second.find("runCallback(101"), std::string::npos);

  delivered.clear();
  // Listeners are kept per label, so each label is forgotten on its own.
  forget_listeners("main");
  forget_listeners("other");
  ASSERT_TRUE(emit_event("tick", nullptr).ok());
  loop.pump();
  EXPECT_TRUE(delivered.empty());
  // An empty sink is installed so no later test writes into this test's vector.
  set_event_sink({});
}

TEST(Events, EventPluginCommands) {
  QueueLoop loop;
  std::vector<std::string> scripts;
  set_event_sink([&](std::string_view, const std::string& script) { scripts.push_back(script); });
  Answers answers;
  // Each call gets a new resolver, and all of them answer into the same Answers.
  auto call = [&](std::string command, nlohmann::json args) {
    InvokeCall c;
    c.name = "plugin:event|" + command;
    c.args = std::move(args);
    c.resolver = InvokeResolver(answers.sink());
    return handle_event_command(command, c);
  };
  ASSERT_TRUE(call("listen", {{"event", "e:1"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}));
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_TRUE(answers.got[0].ok) << answers.got[0].body.data;
  // A successful listen resolves with the event id, written as a JSON number that stoul can read.
  const auto id = std::stoul(answers.got[0].body.data);
  ASSERT_TRUE(call("emit", {{"event", "e:1"}, {"payload", {1, 2}}}));
  loop.pump();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].find("runCallback(7,{event:e,id:" + std::to_string(id) + ",payload:p})"),
            std::string::npos);
  EXPECT_NE(scripts[0].find("p=[1,2]"), std::string::npos);

  // An invalid name is answered as an error, but the call still returns true because the command
  // was recognised.
  ASSERT_TRUE(call("listen", {{"event", "bad name"}, {"handler", 8}}));
  EXPECT_FALSE(answers.got.back().ok);
  ASSERT_TRUE(call("listen", {{"event", "e:1"}}));
  // A missing "handler" produces this exact message, naming the key and the command.
  EXPECT_EQ(answers.got.back().body.data,
            "\"invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen missing "
            "required "
            "key handler\"");
  ASSERT_TRUE(call("unlisten", {{"event", "e:1"}, {"eventId", id}}));
  EXPECT_TRUE(answers.got.back().ok);
  scripts.clear();
  ASSERT_TRUE(call("emit_to", {{"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"event", "e:1"}}));
  loop.pump();
  // After unlisten, an emit to "main" runs no script.
  EXPECT_TRUE(scripts.empty());
  // An unknown subcommand returns false and sends no answer.
  EXPECT_FALSE(call("nope", {}));
  forget_listeners("main");
  set_event_sink({});
}

}  // namespace
}  // namespace wendro
