// HTTP as the window shell's facilities use it: a GET behind a small struct of functions (so the updater
// is tested without a network), the standard reason phrases, and a libcurl client.
//
// Threads: any; a call blocks its thread until the answer, an error or a limit ends it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace wendro {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
  // A longer body ends the transfer with an error; nothing of it is kept.
  std::size_t max_body = 1024 * 1024;
  // Connecting longer than this, or a transfer that stops moving bytes, ends with an error; libcurl
  // averages the speed over a few seconds, so a stall is noticed up to about six seconds later.
  std::chrono::seconds stall_timeout{30};
};

struct HttpResponse {
  int status = 0;
  std::string body;
};

struct HttpClient {
  // A transport failure (no connection, TLS, a limit, a URL the client refuses) is the error; any status
  // the server sends is a response.
  std::function<Result<HttpResponse>(const std::string& url, const HttpHeaders& headers,
                                     const HttpLimits& limits)>
      get;
};

// The standard reason phrase of a status code, or nothing for a code without one.
std::optional<std::string_view> http_reason_phrase(int status);

// The code, a blank and its reason phrase; "<unknown status code>" in place of a missing phrase.
std::string http_status_text(int status);

struct CurlClientOptions {
  std::string user_agent;
  // Only https URLs are fetched unless this is set.
  bool allow_insecure_transport = false;
};

// A client on libcurl that verifies certificates with the operating system's trust store and follows
// no redirects to other schemes than http(s).
HttpClient curl_http_client(CurlClientOptions options);

// A JSON POST whose answer's body is not read: the status, or a transport failure's text.
struct JsonPostClient {
  std::function<Result<int>(const std::string& url, std::string_view body)> post_json;
};

// A client that trusts only the given PEM root certificates (not the system's store) and ends every
// request after the total time-out.
Result<JsonPostClient> curl_json_post_client(std::string root_certificates_pem,
                                             std::chrono::milliseconds total_timeout);

}  // namespace wendro
