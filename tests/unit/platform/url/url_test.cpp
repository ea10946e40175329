// The URL parser: failure texts, hosts (IDNA, IPv4, IPv6, opaque), percent-encoding per component, special
// and non-special schemes, file URLs, opaque paths, relative resolution, state overrides and form-urlencoded
// data.
#include "platform/url/url.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

namespace wendro::url {
namespace {

// Returns the serialised href on success, or the parser's error text after "failure: " otherwise,
// so one expected-string column can hold both parsed URLs and failures.
std::string href_or_failure(std::string_view input) {
  auto r = parse_url(input);
  return r ? r->href() : "failure: " + r.error();
}

// Parses the base first. A base that fails to parse is itself reported as a test failure and
// yields "bad base", a text that no expected href in these tables contains, so the case fails as
// well.
std::string href_or_failure(std::string_view input, std::string_view base) {
  auto b = parse_url(base);
  EXPECT_TRUE(b.ok()) << base;
  if (!b) return "bad base";
  auto r = parse_url(input, *b);
  return r ? r->href() : "failure: " + r.error();
}

// One input that must be rejected, paired with the exact error text it must produce.
struct FailureCase {
  const char* input;
  const char* text;
};

// Each input is aimed at one stage of the parser: empty host, IDNA, port, IPv4, IPv6, forbidden
// host characters, and a relative input with no base. The exact text shows which stage rejected
// it.
TEST(UrlParse, EachFailureTextComesFromWhereTheParserFails) {
  const FailureCase cases[] = {
      {"http://", "empty host"},
      {"https://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://user:pw@", "empty host"},
      {"wendro://@/x", "empty host"},
      {"wendro://:8/x", "empty host"},
      {"http://\xC2\xAD/", "empty host"},  // a soft hyphen maps to nothing
      {"http://xn--a/", "invalid international domain name"},
      {"http://xn--/", "invalid international domain name"},
      {"http://\xEF\xBF\xBD/", "invalid international domain name"},
      {"http://%ef%bf%bd/", "invalid international domain name"},
      {"http://%c3/", "invalid international domain name"},  // percent-decoded bytes that are not UTF-8
      {"http://\xE2\x80\x8D/", "invalid international domain name"},  // a zero-width joiner without context
      {"https://a\xD7\x90/", "invalid international domain name"},    // Latin then Hebrew: bidi rule
      {"https://\xD7\x90"
       "a/",
       "invalid international domain name"},
      {"https://1\xD7\x90/",
       "invalid international domain name"},  // an RTL label must not start with a digit
      {"http://\xCC\x80"
       "a/",
       "invalid international domain name"},                                         // leading combining mark
      {"http://xn--xn--bcherKVbcher-KVA.de/", "invalid international domain name"},  // decodes to "xn--..."
      {"http://a:65536/", "invalid port number"},
      {"http://a:99999999999999/", "invalid port number"},
      {"http://a:8x/", "invalid port number"},
      {"http://a:-1/", "invalid port number"},
      {"wendro://h: 1/", "invalid port number"},
      {"http://4294967296", "invalid IPv4 address"},
      {"http://1.2.3.256", "invalid IPv4 address"},
      {"http://1.2.3.4.5", "invalid IPv4 address"},
      {"http://foo.09", "invalid IPv4 address"},
      {"http://x.0x", "invalid IPv4 address"},
      {"http://0x100000000/", "invalid IPv4 address"},
      {"http://[::1", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[::1.2.3]/", "invalid IPv6 address"},
      {"http://[::1.2.3.04]/", "invalid IPv6 address"},
      {"http://[g::]/", "invalid IPv6 address"},
      {"wendro://[::1/", "invalid IPv6 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a^b/", "invalid domain character"},
      {"wendro://a b/", "invalid domain character"},  // forbidden host code point in an opaque host
      {"wendro://a<b/", "invalid domain character"},
      {"wendro://a^b/", "invalid domain character"},
      {"wendro.test", "relative URL without a base"},
      {"beta.wendro.test/app", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"/app", "relative URL without a base"},
      {"//wendro.test/app", "relative URL without a base"},
      {"1http://x", "relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto r = parse_url(c.input);
    // The streamed message, which dereferences r, is evaluated only when the assertion fails, that
    // is, only when r holds a parsed URL.
    ASSERT_FALSE(r.ok()) << c.input << " parsed as " << r->href();
    EXPECT_EQ(r.error(), c.text) << c.input;
  }
}

TEST(UrlParse, InputAbove4GbIsRefusedBeforeItIsRead) {
  // A reserved, never-touched mapping: the length check must come before any byte is read.
  const std::size_t size = std::size_t{1} << 32 | 1;
  // The size is 1 << 32 | 1 = 4294967297 bytes, one byte past 2^32. The mapping is read-only and
  // MAP_NORESERVE, so it takes address space without committing memory, and the refusal must come
  // from the length alone.
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Where the address space or limits cannot hold the mapping, the test is skipped rather than
  // failed.
  if (p == MAP_FAILED) GTEST_SKIP() << "no address space for a 4 GB mapping";
  auto r = parse_url(std::string_view(static_cast<const char*>(p), size));
  // The mapping is released before the assertions, so a failing ASSERT, which returns from the
  // test body, does not leave it mapped.
  munmap(p, size);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "URLs more than 4 GB are not supported");
}

// A base with an opaque path, such as mailto:, cannot anchor a relative path, so the parser gives
// the same text as when no base is given at all.
TEST(UrlParse, AnOpaqueBaseCannotResolveARelativeReference) {
  auto base = parse_url("mailto:someone@example.com");
  ASSERT_TRUE(base.ok());
  auto r = parse_url("x", *base);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "relative URL without a base");
  // Only a fragment may follow an opaque path.
  EXPECT_EQ(href_or_failure("#frag", "mailto:someone@example.com"), "mailto:someone@example.com#frag");
}

// Each of these inputs triggers only a validation error: backslashes, a missing "//", a space,
// credentials, a bad escape, surrounding spaces, a tab inside the scheme, a drive letter with
// backslashes, or quotes in the query. Only ok() is checked, not the resulting href.
TEST(UrlParse, ValidationErrorsAreNotFailures) {
  for (const char* input : {"http:\\\\a\\b", "http:a", "https://a/b c", "http://user:pass@a/", "http://a/%zz",
                            "  http://a/  ", "ht\ttp://a/", "file:c:\\x", "http://a/?q=\"1\""})
    EXPECT_TRUE(parse_url(input).ok()) << input;
}

// An input and its expected href, or the "failure: " text produced by href_or_failure.
struct HrefCase {
  const char* input;
  const char* href;
};

// Compares every case against href_or_failure, so a single table can mix hrefs and expected
// failures.
void expect_hrefs(const std::vector<HrefCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(href_or_failure(c.input), c.href) << c.input;
}

// Hosts of special schemes are percent-decoded and then mapped: lowercased, full-width forms
// folded, and non-ASCII labels turned into punycode. The last four cases pin down which UTS 46
// checks are off.
TEST(UrlParse, DomainsGoThroughUts46) {
  expect_hrefs({
      {"http://EXAMPLE.COM/", "http://example.com/"},
      {"https://b\xC3\xBC"
       "cher.de",
       "https://xn--bcher-kva.de/"},
      {"https://B\xC3\x9C"
       "CHER.de",
       "https://xn--bcher-kva.de/"},
      {"http://XN--BCHER-KVA.de/", "http://xn--bcher-kva.de/"},
      {"https://fa\xC3\x9F.de", "https://xn--fa-hia.de/"},         // non-transitional: sharp s stays
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/"},  // full-width letters
      {"http://example\xE3\x80\x82"
       "com/",
       "http://example.com/"},  // ideographic full stop
      {"http://%41.com/", "http://a.com/"},
      {"http://%c3%bc.de/", "http://xn--tda.de/"},
      {"http://a..b/", "http://a..b/"},            // empty labels: VerifyDnsLength is off
      {"http://-a-.ab--c/", "http://-a-.ab--c/"},  // CheckHyphens is off
      {"http://a_b/", "http://a_b/"},              // UseSTD3ASCIIRules is off
      {"http://ex.com./", "http://ex.com./"},
  });
}

TEST(UrlParse, LongLabelsAreKept) {
  // A 300-character label is far beyond DNS limits, yet it is kept unchanged because length
  // verification is off.
  std::string label(300, 'a');
  EXPECT_EQ(href_or_failure("http://" + label + ".com/"), "http://" + label + ".com/");
  std::string idn = "\xC3\xBC" + std::string(70, 'b');
  // rfind(prefix, 0) == 0 is a starts-with test: only the punycode prefix is checked, not the
  // encoded label itself.
  EXPECT_EQ(href_or_failure("http://" + idn + "/").rfind("http://xn--", 0), 0u);
}

// A host whose last label is numeric is read as IPv4. Parts may be hex (0x) or octal (leading 0),
// and the last part fills all remaining bytes. For example, "127.1" is 127 followed by 1 spread
// over three bytes, giving 127.0.0.1. Likewise "1.16777215" gives 16777215 = 0xFFFFFF over three
// bytes, which is 1.255.255.255.
TEST(UrlParse, Ipv4Forms) {
  expect_hrefs({
      {"http://0x7f.1", "http://127.0.0.1/"},
      {"http://127.1", "http://127.0.0.1/"},
      {"http://127.0.1", "http://127.0.0.1/"},
      {"http://4294967295", "http://255.255.255.255/"},
      {"http://0xffffffff", "http://255.255.255.255/"},
      {"http://037777777777", "http://255.255.255.255/"},
      {"http://0177.0.0.1", "http://127.0.0.1/"},
      {"http://0x", "http://0.0.0.0/"},
      {"http://1.2.3.4.", "http://1.2.3.4/"},
      {"http://1.16777215", "http://1.255.255.255/"},
      {"http://%30x7f.1", "http://127.0.0.1/"},
      {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1", "http://127.0.0.1/"},  // full-width digits
      {"http://1.2.3.4.5.", "failure: invalid IPv4 address"},
      {"http://foo.1.2", "failure: invalid IPv4 address"},  // ends in a number
      {"http://1.foo", "http://1.foo/"},
      {"http://12a", "http://12a/"},
      {"wendro://127.1/", "wendro://127.1/"},  // opaque hosts are not IPv4
  });
}

TEST(UrlParse, Ipv6FormsAndSerialisation) {
  expect_hrefs({
      {"http://[::1]", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[::1]/"},
      {"http://[::ffff:1.2.3.4]", "http://[::ffff:102:304]/"},
      {"http://[::]", "http://[::]/"},
      {"http://[1::]", "http://[1::]/"},
      {"http://[1:0:0:2:0:0:0:3]", "http://[1:0:0:2::3]/"},       // the longest run
      {"http://[1:0:0:2:0:0:3:4]", "http://[1::2:0:0:3:4]/"},     // the first of equal runs
      {"http://[1:0:2:3:4:5:6:7]", "http://[1:0:2:3:4:5:6:7]/"},  // a single zero is not compressed
      {"http://[2001:DB8::1]:8080/", "http://[2001:db8::1]:8080/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]", "http://[1:2:3:4:5:6:102:304]/"},
      {"wendro://[1:2::3]:80/", "wendro://[1:2::3]:80/"},
      {"http://[:1]", "failure: invalid IPv6 address"},
      {"http://[1:]", "failure: invalid IPv6 address"},
      {"http://[::1]x", "failure: invalid IPv6 address"},
      {"http://[]", "failure: invalid IPv6 address"},
      {"http://[::1%25eth0]", "failure: invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]", "failure: invalid IPv6 address"},
  });
}

TEST(UrlParse, PercentEncodingPerComponent) {
  // One input exercises the encode sets of username, password, path, query and fragment together.
  // The userinfo ends at the last "@", so the earlier "@" belongs to the password and is encoded
  // as %40.
  auto u = parse_url("https://us er:p@ss\"@a/p a\"th<>`{}^|?q 1\"<>'`#f g\"<>`'");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->username(), "us%20er");
  EXPECT_EQ(u->password(), "p%40ss%22");
  // The path encodes "{", "}" and "^" but keeps "|". The query below keeps "`" and encodes "'",
  // while the fragment does the opposite.
  EXPECT_EQ(u->pathname(), "/p%20a%22th%3C%3E%60%7B%7D%5E|");
  EXPECT_EQ(u->search(), "?q%201%22%3C%3E%27`");
  EXPECT_EQ(u->hash(), "#f%20g%22%3C%3E%60'");
  // The apostrophe is encoded in the query of special schemes only.
  auto ns = parse_url("wendro://open?nonce=a'b");
  ASSERT_TRUE(ns.ok());
  EXPECT_EQ(ns->search(), "?nonce=a'b");
  // Userinfo: its set encodes the delimiters; an existing escape stays.
  auto ui = parse_url("http://a;b=c[d]|e%41@h/");
  ASSERT_TRUE(ui.ok());
  // The existing "%41" passes through unchanged: it is neither decoded nor encoded again.
  EXPECT_EQ(ui->username(), "a%3Bb%3Dc%5Bd%5D%7Ce%41");
  // Non-ASCII is encoded as UTF-8 bytes; ill-formed input bytes become U+FFFD first.
  EXPECT_EQ(href_or_failure("http://a/\xC3\xA4?\xC3\xA4#\xC3\xA4"), "http://a/%C3%A4?%C3%A4#%C3%A4");
  EXPECT_EQ(href_or_failure("http://a/\xFF"), "http://a/%EF%BF%BD");
  // Tabs and newlines vanish everywhere; leading and trailing controls and spaces are trimmed.
  EXPECT_EQ(href_or_failure(std::string("\x01 h\tt\ntp://a/b\r \x1F")), "http://a/b");
}

TEST(UrlParse, SpecialAndNonSpecialSchemes) {
  // A non-special scheme gets an opaque host, whose origin serialises as "null".
  auto deep = parse_url("wendro://channel/42?x=1");
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->host_type(), HostType::opaque);
  EXPECT_EQ(deep->hostname(), "channel");
  EXPECT_EQ(deep->pathname(), "/42");
  EXPECT_EQ(deep->search(), "?x=1");
  EXPECT_FALSE(deep->is_special());
  EXPECT_EQ(deep->origin(), "null");

  // Scheme and host are lowercased while the credentials keep their case. The default port 443 is
  // dropped, and "/app/./x/../y" resolves to "/app/y".
  auto web = parse_url("HTTPS://User:Pw@Wendro.TEST:443/app/./x/../y?#");
  ASSERT_TRUE(web.ok());
  EXPECT_EQ(web->protocol(), "https:");
  EXPECT_EQ(web->host(), "wendro.test");
  EXPECT_EQ(web->port(), "");  // the default port is dropped
  EXPECT_EQ(web->pathname(), "/app/y");
  // An empty query and an empty fragment read back as "" from search() and hash(). query() still
  // holds an empty string rather than nullopt, which is why href keeps "?#".
  EXPECT_EQ(web->search(), "");
  EXPECT_EQ(web->query(), std::optional<std::string_view>(""));
  EXPECT_EQ(web->hash(), "");
  EXPECT_EQ(web->href(), "https://User:Pw@wendro.test/app/y?#");
  EXPECT_EQ(web->origin(), "https://wendro.test");

  expect_hrefs({
      {"wendro://Channel/42", "wendro://Channel/42"},  // opaque hosts keep their case
      {"http:\\\\a\\b\\..\\c", "http://a/c"},
      {"wendro://a\\b/c", "failure: invalid domain character"},  // a backslash is no delimiter here
      {"http://a:8080", "http://a:8080/"},
      {"ws://a:80/", "ws://a/"},
      {"ftp://a:21/", "ftp://a/"},
      {"wendro://h:0080/", "wendro://h:80/"},
      {"wendro:", "wendro:"},
      {"wendro://", "wendro://"},
      {"non-special:/..//p",
       "non-special:/.//p"},  // "/." keeps a leading empty segment from reading as a host
      {"http://a/b/%2e%2E/c/.%2e/d/%2e", "http://a/d/"},
      {"http://a/b/..%2f/c", "http://a/b/..%2f/c"},
  });
}

// A blob: URL takes the origin of its inner URL when that is http(s). A non-special or file inner
// URL gives "null", as file: itself does.
TEST(UrlParse, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://a:8080/x", "http://a:8080"},
      {"wss://a/x", "wss://a"},
      {"ftp://a/x", "ftp://a"},
      {"file:///x", "null"},
      {"blob:https://a:1/uuid", "https://a:1"},
      {"blob:wendro://a/x", "null"},
      {"blob:file:///x", "null"},
      {"mailto:a@b", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto u = parse_url(input);
    ASSERT_TRUE(u.ok()) << input;
    EXPECT_EQ(u->origin(), origin) << input;
  }
}

TEST(UrlParse, FileUrls) {
  expect_hrefs({
      {"file:///C:/x", "file:///C:/x"},
      {"file:///C|/x", "file:///C:/x"},
      {"file://C:/x", "file:///C:/x"},  // a drive letter is not a host
      {"file:C:\\x\\y", "file:///C:/x/y"},
      {"file:///C:/../..", "file:///C:/"},  // the drive letter stays
      {"file:///C:/x/../../..", "file:///C:/"},
      {"file:///x/C:/y", "file:///x/C:/y"},
      {"file:///Cx:/x", "file:///Cx:/x"},
      {"file://localhost/x", "file:///x"},
      {"file://LOCALHOST/x", "file:///x"},
      {"file://host/share/x", "file://host/share/x"},
      {"file://b\xC3\xBC"
       "cher/x",
       "file://xn--bcher-kva/x"},
      {"file:x", "file:///x"},
      {"file:", "file:///"},
      {"file:\\\\host\\share", "file://host/share"},
      {"C:\\x\\y", "c:\\x\\y"},  // without "file:", C is a scheme with an opaque path
      {"file://a:80/", "failure: invalid domain character"},  // file hosts take no port
      {"file://a b/", "failure: invalid domain character"},
  });
  auto u = parse_url("file://localhost/x");
  ASSERT_TRUE(u.ok());
  // The host "localhost" is replaced by an empty host, which is distinct from having no host at
  // all.
  EXPECT_EQ(u->host_type(), HostType::empty);
  EXPECT_EQ(u->host(), "");
}

TEST(UrlParse, OpaquePaths) {
  // An opaque path keeps everything after the scheme's ":" as a single path string, and the URL
  // has HostType::none.
  auto mail = parse_url("mailto:a@b");
  ASSERT_TRUE(mail.ok());
  EXPECT_TRUE(mail->has_opaque_path());
  EXPECT_EQ(mail->pathname(), "a@b");
  EXPECT_EQ(mail->host_type(), HostType::none);
  // In an opaque path a space is kept, except one directly before "?" or "#", which becomes %20.
  // Non-ASCII and DEL are encoded, and ".." is never resolved.
  expect_hrefs({
      {"mailto:a b", "mailto:a b"},
      {"mailto:a ?b", "mailto:a%20?b"},  // a space before the query is kept visible
      {"mailto:a #b", "mailto:a%20#b"},
      {"mailto:\xC3\xA4\x7F", "mailto:%C3%A4%7F"},
      {"mailto:a/../b", "mailto:a/../b"},
      {"sc:a<b>\"c\"{}", "sc:a<b>\"c\"{}"},
      {"javascript:alert(1)", "javascript:alert(1)"},
  });
}

TEST(UrlParse, RelativeResolution) {
  // This base carries credentials, a non-default port, a query and a fragment, so each case shows
  // which of them a relative input keeps.
  const char* base = "https://u:p@wendro.test:8443/app/channels/42?x=1#frag";
  const std::pair<const char*, const char*> cases[] = {
      {"", "https://u:p@wendro.test:8443/app/channels/42?x=1"},
      {"#f", "https://u:p@wendro.test:8443/app/channels/42?x=1#f"},
      {"?q", "https://u:p@wendro.test:8443/app/channels/42?q"},
      {"7", "https://u:p@wendro.test:8443/app/channels/7"},
      {"./7/", "https://u:p@wendro.test:8443/app/channels/7/"},
      {"../../..", "https://u:p@wendro.test:8443/"},
      {"../../../../x", "https://u:p@wendro.test:8443/x"},
      {"/x", "https://u:p@wendro.test:8443/x"},
      {"\\x", "https://u:p@wendro.test:8443/x"},
      {"//other.test/y", "https://other.test/y"},
      {"https:z", "https://u:p@wendro.test:8443/app/channels/z"},  // same special scheme: relative
      {"http:z", "http://z/"},
      {"wendro:z", "wendro:z"},
      {"//[::1]:1/", "https://[::1]:1/"},
  };
  for (const auto& [input, href] : cases) EXPECT_EQ(href_or_failure(input, base), href) << input;

  EXPECT_EQ(href_or_failure("x", "wendro://channel/42"), "wendro://channel/x");
  EXPECT_EQ(href_or_failure("../..", "non-special://h/a/b"), "non-special://h/");
  // A path beginning with a drive letter replaces the base's drive, whereas "/y" keeps the base's
  // "C:".
  EXPECT_EQ(href_or_failure("/D:/y", "file:///C:/dir/f"), "file:///D:/y");
  EXPECT_EQ(href_or_failure("D:/y", "file:///C:/dir/f"), "d:/y");        // a scheme of its own
  EXPECT_EQ(href_or_failure("/y", "file:///C:/dir/f"), "file:///C:/y");  // the base's drive letter stays
  EXPECT_EQ(href_or_failure("..", "file:///C:/"), "file:///C:/");
  EXPECT_EQ(href_or_failure("//h/y", "file:///C:/dir/f"), "file://h/y");
  EXPECT_EQ(href_or_failure("?q", "file://h/a"), "file://h/a?q");
}

// Several "@" or ":" in the userinfo: the last "@" ends it and the first ":" splits it, so later
// "@" and ":" are encoded as %40 and %3A. Empty credentials vanish, and a port with leading zeros
// is read as 80 and dropped as the default.
TEST(UrlParse, InputsAtTheEdgeOfTheStateMachine) {
  expect_hrefs({
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://a:b:c@d/", "http://a:b%3Ac@d/"},
      {"http://:@a/", "http://a/"},
      {"http://a/b?c#d#e", "http://a/b?c#d#e"},
      {"http://a#?", "http://a/#?"},
      {"sc://@/", "failure: empty host"},
      {"sc://x#y", "sc://x#y"},
      {"sc:?q", "sc:?q"},
      {"h:/.//p", "h:/.//p"},
      {"http://a:000000000000000080/", "http://a/"},
  });
}

TEST(UrlStateOverride, CanonicalisesSingleComponents) {
  // The URL-pattern canonicalisers run components through the parser with a state override.
  Url host;
  // parse_with_override starts the state machine at the given state and writes into the existing
  // Url. With no scheme set, the Url is non-special, so the host is treated as opaque and
  // percent-encoded rather than mapped by IDNA.
  ASSERT_TRUE(parse_with_override("B\xC3\xBC"
                                  "cher.DE",
                                  host, State::hostname)
                  .ok());
  EXPECT_EQ(host.hostname(), "B%C3%BCcher.DE");  // no scheme yet: an opaque host
  Url special;
  special.scheme_ = "https";
  // Once the scheme is https, the same text goes through the domain mapping and becomes lowercase
  // punycode.
  ASSERT_TRUE(parse_with_override("B\xC3\xBC"
                                  "cher.DE",
                                  special, State::hostname)
                  .ok());
  EXPECT_EQ(special.hostname(), "xn--bcher-kva.de");
  Url port;
  port.scheme_ = "https";
  ASSERT_TRUE(parse_with_override("8443", port, State::port).ok());
  EXPECT_EQ(port.port(), "8443");
  // The same Url is reused: 443 is the https default, so the port is cleared. Non-digits and
  // numbers above 65535 fail.
  ASSERT_TRUE(parse_with_override("443", port, State::port).ok());
  EXPECT_EQ(port.port(), "");  // the scheme's default
  EXPECT_FALSE(parse_with_override("x", port, State::port).ok());
  EXPECT_FALSE(parse_with_override("70000", port, State::port).ok());
  Url name;
  // Under a hostname override a ":" is refused, since only the host is being set and a port cannot
  // follow.
  EXPECT_FALSE(parse_with_override("a:1", name, State::hostname).ok());

  Url scheme;
  // The scheme is lowercased and ends at the ":". A scheme whose first character is not a letter
  // fails.
  ASSERT_TRUE(parse_with_override("WeNdRo:", scheme, State::scheme_start).ok());
  EXPECT_EQ(scheme.scheme(), "wendro");
  EXPECT_FALSE(parse_with_override("1x:", scheme, State::scheme_start).ok());

  Url path;
  // With a path override, "?" and "#" do not end the path, so they are encoded as %3F and %23.
  // ".." removes the "a b" segment.
  ASSERT_TRUE(parse_with_override("/a b/../c?d#e", path, State::path_start).ok());
  EXPECT_EQ(path.pathname(), "/c%3Fd%23e");
  Url opaque;
  // An opaque path must already exist as a single empty segment for the override to append to. The
  // space is kept and DEL is encoded.
  opaque.opaque_path_ = true;
  opaque.path_ = {""};
  ASSERT_TRUE(parse_with_override("a b\x7F", opaque, State::opaque_path).ok());
  EXPECT_EQ(opaque.pathname(), "a b%7F");

  Url query;
  query.scheme_ = "https";
  // Setting query_ to "" makes the query present, so search() prints the "?". Inside the query
  // override "#" starts no fragment and is encoded, and "'" is encoded because https is special.
  query.query_ = "";
  ASSERT_TRUE(parse_with_override("a'b #c", query, State::query).ok());
  EXPECT_EQ(query.search(), "?a%27b%20%23c");
  Url fragment;
  fragment.fragment_ = "";
  // A fragment override keeps a literal "#" but encodes the backtick.
  ASSERT_TRUE(parse_with_override("a b`#", fragment, State::fragment).ok());
  EXPECT_EQ(fragment.hash(), "#a%20b%60#");

  Url user;
  // The setters use the userinfo encode set, so ":", "@" and "/" are encoded, the delimiters that
  // would otherwise split the authority.
  set_username(user, "a b:c@");
  set_password(user, "p/w");
  EXPECT_EQ(user.username(), "a%20b%3Ac%40");
  EXPECT_EQ(user.password(), "p%2Fw");
}

TEST(UrlStateOverride, SchemeChangesKeepSpecialness) {
  auto u = parse_url("https://a:8080/x");
  ASSERT_TRUE(u.ok());
  // Switching from a special to a non-special scheme is ignored while still reporting success, so
  // the scheme stays https.
  ASSERT_TRUE(parse_with_override("wendro:", *u, State::scheme_start).ok());
  EXPECT_EQ(u->scheme(), "https");  // special to non-special is refused without a failure
  ASSERT_TRUE(parse_with_override("http:", *u, State::scheme_start).ok());
  EXPECT_EQ(u->href(), "http://a:8080/x");
  auto d = parse_url("https://a:80/x");
  ASSERT_TRUE(d.ok());
  // Switching to http makes 80 the default port, so the existing port 80 is dropped from the href.
  ASSERT_TRUE(parse_with_override("http:", *d, State::scheme_start).ok());
  EXPECT_EQ(d->href(), "http://a/x");  // the port became the default and is dropped
}

TEST(UrlSchemes, SpecialSchemesAndDefaultPorts) {
  for (const char* s : {"http", "https", "ws", "wss", "ftp", "file"}) EXPECT_TRUE(is_special_scheme(s)) << s;
  // The comparison is case-sensitive: "HTTP" is not special, so callers must pass the
  // already-lowercased scheme.
  for (const char* s : {"wendro", "HTTP", "htt", "blob", ""}) EXPECT_FALSE(is_special_scheme(s)) << s;
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("wendro"), std::nullopt);
}

// Bytes, not text: "+" is no space here, and a "%" that starts no escape is kept with what follows.
TEST(PercentDecode, DecodesEscapesAndKeepsEverythingElse) {
  // Each "%" not followed by two hex digits is kept as is, and scanning resumes at the next byte.
  // For example, "%%41" keeps the first "%" and decodes "%41" to "A", giving "%A". A single pass
  // means "%252F" yields "%2F".
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"a+b", "a+b"},
      {"%2B%2b", "++"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%", "%"},
      {"x%", "x%"},
      {"%%41", "%A"},
      {"%4%41", "%4A"},
      {"%G1%1G", "%G1%1G"},
      {"%00", std::string_view("\0", 1)},
      {"%FF%c3%A4", "\xFF\xC3\xA4"},  // invalid UTF-8 stays as bytes
      {"%252F", "%2F"},               // decoded once
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(FormUrlencoded, ParsesPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // "+" becomes a space before percent-decoding, unlike percent_decode above.
  EXPECT_EQ(parse_form_urlencoded("nonce=a+b&token=c%20d"), (Pairs{{"nonce", "a b"}, {"token", "c d"}}));
  // Empty pieces between "&" separators are skipped, and a repeated name is kept in input order.
  EXPECT_EQ(parse_form_urlencoded("a=1&&a=2&"), (Pairs{{"a", "1"}, {"a", "2"}}));
  // Only the first "=" splits name from value. A piece with no "=" gets an empty value.
  EXPECT_EQ(parse_form_urlencoded("k&=v&x=y=z"), (Pairs{{"k", ""}, {"", "v"}, {"x", "y=z"}}));
  EXPECT_EQ(parse_form_urlencoded("%zz=%4&%41=%2B"), (Pairs{{"%zz", "%4"}, {"A", "+"}}));
  // After decoding, bytes that are not valid UTF-8 are replaced with U+FFFD, while valid sequences
  // pass through unchanged.
  EXPECT_EQ(parse_form_urlencoded("a=%FF%C3&b=%C3%A4"),
            (Pairs{{"a", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"b", "\xC3\xA4"}}));
  EXPECT_EQ(parse_form_urlencoded("a=%E2%82"),
            (Pairs{{"a", "\xEF\xBF\xBD"}}));  // one U+FFFD per maximal subpart
  EXPECT_EQ(parse_form_urlencoded("a=%EF%BB%BFx"), (Pairs{{"a", "\xEF\xBB\xBFx"}}));  // no BOM stripping
  // An empty input yields no pairs at all, not a single empty pair.
  EXPECT_EQ(parse_form_urlencoded(""), Pairs{});
}

}  // namespace
}  // namespace wendro::url
