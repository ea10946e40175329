// WHATWG URL Standard: the basic URL parser, the URL record and its serialisations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace wendro::url {

enum class HostType : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

// Parser states, for the state override that URL setters and URL patterns use.
enum class State : std::uint8_t {
  none,
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// A URL record. A default-constructed Url is the standard's "new URL": empty scheme, no host, empty path.
class Url {
 public:
  Url();

  // The URL API's getters, exactly as a browser's URL object answers them.
  std::string href() const;
  std::string protocol() const;  // scheme + ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string host() const;      // hostname + (":" + port when there is a port)
  std::string hostname() const;  // serialised host; IPv6 in brackets; "" when none
  std::string port() const;      // "" when null
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  std::string_view scheme() const;
  HostType host_type() const;
  std::optional<std::uint16_t> port_number() const;
  std::optional<std::string_view> query() const;     // nullopt when the query is null
  std::optional<std::string_view> fragment() const;  // nullopt when the fragment is null
  bool has_opaque_path() const;
  bool is_special() const;
  // The serialised origin: scheme "://" host [":" port] for tuple origins, "null" for opaque ones.
  std::string origin() const;

  // Record fields, public for the parser and the URL-pattern canonicalisers.
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostType host_type_ = HostType::none;
  std::string host_;  // serialised host
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments; a single element holds the opaque path
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Failure texts are exactly one of: "empty host", "invalid international domain name", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character", "relative URL without a base",
// "URLs more than 4 GB are not supported". Validation errors are not failures.
Result<Url> parse_url(std::string_view input);
Result<Url> parse_url(std::string_view input, const Url& base);

// The basic URL parser run on an existing record with a state override (URL Standard, "basic URL parser" with
// url and state override given). Success also covers the standard's "return" without a change. As the
// standard has it, a ":" under the hostname override fails, and so does the port override on a value without
// digits. Input is not trimmed; tabs and newlines are removed.
Result<void> parse_with_override(std::string_view input, Url& url, State state_override);

// The standard's "set the username" / "set the password": the value percent-encoded with the userinfo set.
// Unlike the URL API's setters they do not check whether the URL can have credentials (the URL-pattern
// canonicalisers call them on a default Url).
void set_username(Url& url, std::string_view value);
void set_password(Url& url, std::string_view value);

// The URL API's setters by name ("href", "protocol", "username", "password", "host", "hostname", "port",
// "pathname", "search", "hash"), as a browser's URL object runs them. Only href fails on a value (a URL that
// does not parse; the record is then unchanged); the others ignore what they cannot use.
Result<void> set_by_url_api(Url& url, std::string_view setter, std::string_view value);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-decoding of bytes (URL Standard): "%" and two hex digits become a byte; anything else, "+" and a
// "%" without two hex digits after it among them, stays as it is.
std::string percent_decode(std::string_view input);

// application/x-www-form-urlencoded parsing: ordered pairs, "+" as space, percent-decoding, U+FFFD for bad
// UTF-8.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

}  // namespace wendro::url
