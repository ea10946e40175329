/*
 * Serves the shell's HTTP through a libcurl that is loaded with dlopen at run time rather than
 * linked. curl() loads it once, on the thread of the first request, after letting the main thread
 * drain its queue, and caches either the table of functions or the load error. Every transfer and
 * both deleters go through that cache. curl_http_client wraps curl_get, a GET that follows
 * redirects and collects a size-capped body; curl_json_post_client wraps curl_post, which sends
 * JSON against a given root set and discards the answer.
 */
#include "platform/core/http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <future>
#include <memory>

#include "platform/core/runtime.h"

namespace wendro {

// A plain switch; any code not listed, such as 418 or 306, answers nothing.
std::optional<std::string_view> http_reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return std::nullopt;
  }
}

// For example, 404 gives "404 Not Found" and 299 gives "299 <unknown status code>".
std::string http_status_text(int status) {
  auto phrase = http_reason_phrase(status);
  return std::to_string(status) + " " + std::string(phrase ? *phrase : "<unknown status code>");
}

namespace {

// libcurl and the TLS stack it brings (a dozen libraries the webview does not use) are loaded at the first
// request, on the worker that makes it: linked, they cost a start tens of milliseconds before main.
struct Curl {
  // Each field has the exact type of the libcurl function it points to, through decltype on the
  // header's declaration, so calls through it are type-checked like direct calls.
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

template <class F>
bool find_symbol(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

Result<Curl> open_curl() {
  // RTLD_NOW resolves every symbol of the library at load, so a missing dependency fails here and
  // not in the middle of a transfer; RTLD_LOCAL keeps its symbols out of the global scope.
  void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return fail(std::string("cannot load ") + kCurlLibrary + ": " + (why ? why : "unknown error"));
  }
  // Kept loaded for the life of the process.
  Curl c{};
  // The && chain stops at the first missing name, and the message below does not say which one it
  // was.
  const bool found = find_symbol(library, "curl_global_init", c.global_init) &&
                     find_symbol(library, "curl_easy_init", c.easy_init) &&
                     find_symbol(library, "curl_easy_setopt", c.easy_setopt) &&
                     find_symbol(library, "curl_easy_perform", c.easy_perform) &&
                     find_symbol(library, "curl_easy_getinfo", c.easy_getinfo) &&
                     find_symbol(library, "curl_easy_strerror", c.easy_strerror) &&
                     find_symbol(library, "curl_easy_cleanup", c.easy_cleanup) &&
                     find_symbol(library, "curl_slist_append", c.slist_append) &&
                     find_symbol(library, "curl_slist_free_all", c.slist_free_all);
  if (!found) return fail(std::string(kCurlLibrary) + " lacks a function this program calls");
  if (c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("could not initialise libcurl");
  return c;
}

// Loading holds the dynamic loader's locks for tens of milliseconds, and a thread that the main thread starts
// meanwhile waits for them: off the main thread, the load first lets the main thread finish the work in hand
// (at a start, setup), waiting no longer than a second for it.
void let_the_main_thread_finish() {
  // On the main thread a wait would only time out, because the queued task cannot run until this
  // call returns.
  if (on_main_thread()) return;
  // The promise is shared because the queued task may run after a timed-out wait has returned and
  // this frame is gone.
  auto reached = std::make_shared<std::promise<void>>();
  auto done = reached->get_future();
  // When queue_main refuses the task, the load goes ahead at once without waiting.
  if (!queue_main([reached] { reached->set_value(); })) return;
  (void)done.wait_for(std::chrono::seconds(1));
}

// Loaded once; every later call answers the same.
const Result<Curl>& curl() {
  // A function-local static is initialised exactly once, even when first calls race; the others
  // block until it is done. A failed load is cached as well, so it is never retried.
  static const Result<Curl> loaded = [] {
    let_the_main_thread_finish();
    return open_curl();
  }();
  return loaded;
}

// too_large tells the sink's own refusal apart from other write errors.
struct Sink {
  std::string body;
  std::size_t max = 0;
  bool too_large = false;
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // The check compares against the room left, not body.size() + n, so the sum cannot overflow;
  // with max 10, a body of 8 and n = 3, 3 > 2 refuses the chunk.
  if (n > sink->max - sink->body.size()) {
    sink->too_large = true;
    return 0;  // makes libcurl end the transfer with CURLE_WRITE_ERROR
  }
  sink->body.append(data, n);
  return n;
}

// Called only once the library is loaded.
struct EasyDeleter {
  // Deleters reach curl() again; its value holds here because both transfers return early when the
  // load failed.
  void operator()(CURL* h) const { curl()->easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};

Result<HttpResponse> curl_get(const CurlClientOptions& options, const std::string& url,
                              const HttpHeaders& headers, const HttpLimits& limits) {
  if (!curl()) return fail(curl().error());
  const Curl& c = *curl();
  std::unique_ptr<CURL, EasyDeleter> easy(c.easy_init());
  if (!easy) return fail("could not create an HTTP transfer");
  CURL* h = easy.get();

  curl_slist* raw = nullptr;
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    curl_slist* next = c.slist_append(raw, line.c_str());
    // On a failed append, the list built so far is freed by hand before returning.
    if (!next) {
      c.slist_free_all(raw);
      return fail("could not build the request headers");
    }
    raw = next;
  }
  // With no headers raw stays null; the unique_ptr then owns nothing and never calls its deleter.
  std::unique_ptr<curl_slist, ListDeleter> list(raw);

  Sink sink;
  sink.max = limits.max_body;
  char errbuf[CURL_ERROR_SIZE] = {};
  // The same list is used for redirects, so an https fetch cannot be redirected to http unless
  // insecure transport is allowed.
  const char* protocols = options.allow_insecure_transport ? "http,https" : "https";
  // One value in seconds serves as the connect time-out and as the low-speed window: under 1 byte
  // per second for that long ends the transfer.
  long stall = static_cast<long>(limits.stall_timeout.count());

  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  c.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  c.easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its time-outs, which a process with several threads
  // needs.
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, stall);
  c.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
  // Lets libcurl refuse a body whose announced size is over the limit; the sink enforces the limit
  // on the bytes that actually arrive.
  c.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);

  CURLcode rc = c.easy_perform(h);
  // Checked before rc, because the sink's refusal surfaces as CURLE_WRITE_ERROR and would
  // otherwise read as a plain transport error.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return fail("the response body is larger than " + std::to_string(limits.max_body) + " bytes");
  }
  if (rc != CURLE_OK) {
    // errbuf holds libcurl's specific message when it was filled; otherwise the generic text of
    // the code is used.
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(c.easy_strerror(rc));
    return fail("error sending request for url (" + url + "): " + detail);
  }
  long status = 0;
  // With redirects followed, this is the status of the last response; 4xx and 5xx are responses
  // too, not errors.
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{static_cast<int>(status), std::move(sink.body)};
}

}  // namespace

HttpClient curl_http_client(CurlClientOptions options) {
  // The options are moved into the lambda once, and every call reads that same copy.
  return HttpClient{[options = std::move(options)](const std::string& url, const HttpHeaders& headers,
                                                   const HttpLimits& limits) {
    return curl_get(options, url, headers, limits);
  }};
}

namespace {

// Taking the full count keeps the transfer going; the answer's bytes are dropped.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

Result<int> curl_post(const std::string& roots, std::chrono::milliseconds total_timeout,
                      const std::string& url, std::string_view body) {
  if (!curl()) return fail(curl().error());
  const Curl& c = *curl();
  std::unique_ptr<CURL, EasyDeleter> easy(c.easy_init());
  if (!easy) return fail("could not create an HTTP transfer");
  CURL* h = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> list(c.slist_append(nullptr, "Content-Type: application/json"));
  if (!list) return fail("could not build the request headers");

  // With CURL_BLOB_NOCOPY libcurl reads the string in place, so roots must outlive the transfer;
  // the shared_ptr held by the client's lambda keeps it alive.
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  char errbuf[CURL_ERROR_SIZE] = {};
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  c.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  // A null CAPATH leaves no certificate directory, so only the blob's roots are trusted.
  c.easy_setopt(h, CURLOPT_CAPATH, nullptr);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  c.easy_setopt(h, CURLOPT_POST, 1L);
  // The body is passed with an explicit size, so it need not end in a NUL; the caller's view must
  // stay alive until easy_perform returns.
  c.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // This single time-out covers connecting and the whole transfer; there is no body limit because
  // the answer is discarded.
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));

  CURLcode rc = c.easy_perform(h);
  if (rc != CURLE_OK) {
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(c.easy_strerror(rc));
    return fail("error sending request for url (" + url + "): " + detail);
  }
  long status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return static_cast<int>(status);
}

}  // namespace

Result<JsonPostClient> curl_json_post_client(std::string root_certificates_pem,
                                             std::chrono::milliseconds total_timeout) {
  // Only the presence of one PEM marker is checked; the certificates are not parsed here, so a
  // malformed one shows only at the first request.
  if (root_certificates_pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return fail("the built-in root certificate set holds no certificate");
  }
  // Held as a shared const string, so every copy of the client shares one set of roots for the
  // blob to point into.
  auto roots = std::make_shared<const std::string>(std::move(root_certificates_pem));
  return JsonPostClient{[roots, total_timeout](const std::string& url, std::string_view body) {
    return curl_post(*roots, total_timeout, url, body);
  }};
}

}  // namespace wendro
