/*
 * Tests the updater in its separate stages: endpoint templating, reading the config, parsing the
 * release manifest and choosing a platform, version order, checking and downloading over a fake
 * HTTP client, recognising a package by its first bytes, building Windows launch text, minisign
 * verification, and install plus start. FakeServer maps exact URLs to canned answers and records
 * every request, so the UpdaterCheck and UpdaterInstall fixtures can build an UpdateContext
 * without a network. The Minisign suite runs the minisign tool once to create keys, signatures and
 * a copied `/usr/bin/touch` in a temporary folder. UpdaterInstall inherits that folder and its
 * files, so the suite setup must run before any install test.
 */
#include "platform/plugins/updater/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/core/desktop.h"
#include "platform/linux/gtk_desktop.h"
#include "platform/plugins/updater/install.h"
#include "platform/plugins/updater/minisign.h"
#include "platform/plugins/updater/updater_plugin.h"
#include "tests/unit/fakes.h"

namespace wendro::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A port whose only service is this port's real desktop.
struct DesktopPort final : NullPort {
  // Owned here, so the pointer handed out below stays valid exactly as long as the port object.
  std::unique_ptr<port::Desktop> desktop_ = gtk::make_desktop();
  port::Desktop* desktop() override { return desktop_.get(); }
};

// Base64-encodes raw bytes with libsodium's original alphabet (with padding), the form the updater
// expects for the public key and the signature text.
std::string b64(std::string_view bytes) {
  // The length libsodium reports includes room for a NUL terminator, e.g. 3 input bytes give 4
  // characters plus 1.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // Drops that terminator, so "abc" ends as the 4 characters "YWJj" rather than 5.
  out.resize(out.size() - 1);
  return out;
}

// The cases show that both the literal `{{name}}` form and its percent-encoded form are replaced,
// and that the inserted version is percent-encoded ('+' becomes %2B, '/' becomes %2F). Unknown or
// unclosed placeholders stay as they are. Replaced text is not scanned again, so a version of
// "{{arch}}" comes out encoded instead of expanded.
TEST(UpdaterTemplating, ReplacesPlaceholdersAndTheirEncodedForms) {
  const UpdateTarget win = windows_update_target();
  struct Case {
    const char* endpoint;
    const char* version;
    const char* expected;
  } cases[] = {
      {"https://r.test/win/latest.json", "1.0.2", "https://r.test/win/latest.json"},
      {"https://r.test/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", "1.0.2",
       "https://r.test/windows/x86_64/nsis/1.0.2"},
      {"https://r.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/"
       "%7B%7Bcurrent_version%7D%7D?b=%7B%7Bbundle_type%7D%7D",
       "1.0.2", "https://r.test/windows-x86_64/1.0.2?b=nsis"},
      {"https://r.test/u?v={{current_version}}&again={{current_version}}", "1.0.2-beta.1+exp/7",
       "https://r.test/u?v=1.0.2-beta.1%2Bexp%2F7&again=1.0.2-beta.1%2Bexp%2F7"},
      {"https://r.test/{{unknown}}/{{target}", "1.0.2", "https://r.test/{{unknown}}/{{target}"},
      {"https://r.test/{{current_version}}", "{{arch}}", "https://r.test/%7B%7Barch%7D%7D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(template_endpoint(c.endpoint, c.version, win), c.expected) << c.endpoint;
  }
  // The Linux target contributes "linux" and the bundle type "elf".
  EXPECT_EQ(template_endpoint("https://r.test/{{target}}-{{bundle_type}}", "1.0.2", linux_update_target()),
            "https://r.test/linux-elf");
}

// Plain http is refused unless dangerousInsecureTransportProtocol is true. A missing pubkey or an
// endpoint that does not parse as a URL also fails.
TEST(UpdaterConfig, ReadsEndpointsAndKeyAndRefusesPlainHttp) {
  auto config = read_updater_config(json::parse(
      R"({"active":true,"dialog":false,"endpoints":["https://r.test/win/latest.json"],"pubkey":"KEY"})"));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->endpoints, std::vector<std::string>{"https://r.test/win/latest.json"});
  EXPECT_EQ(config->pubkey, "KEY");

  auto plain = read_updater_config(json::parse(R"({"endpoints":["http://r.test/x"],"pubkey":"K"})"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "the updater endpoint http://r.test/x does not use https");
  EXPECT_TRUE(read_updater_config(json::parse(
      R"({"endpoints":["http://r.test/x"],"pubkey":"K","dangerousInsecureTransportProtocol":true})")));
  EXPECT_FALSE(read_updater_config(json::parse(R"({"endpoints":["https://r.test/x"]})")));
  EXPECT_FALSE(read_updater_config(json::parse(R"({"endpoints":["not a url"],"pubkey":"K"})")));
}

TEST(UpdaterManifest, ReadsTheReleaseServersForms) {
  // Keys run from most to least specific, target-arch-bundle then target-arch. When both are
  // present the more specific one wins, as the case that picks url b shows.
  const auto keys = fallback_platform_keys(windows_update_target());
  ASSERT_EQ(keys, (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(fallback_platform_keys(linux_update_target()),
            (std::vector<std::string>{"linux-x86_64-elf", "linux-x86_64"}));

  // A manifest may be flat (url and signature at top level) or carry a `platforms` object. "name"
  // also serves as the version, and leading 'v's are stripped ("vv1.2.0" reads as 1.2.0). A
  // manifest with no matching platform still parses; the failure only comes from platform_entry.
  struct Case {
    const char* body;
    const char* version;  // expected version, or nullptr for a failure
    const char* outcome;  // the chosen download url, or the error text
  } cases[] = {
      {R"({"version":"1.2.0","url":"https://r.test/p.exe","signature":"S"})", "1.2.0",
       "https://r.test/p.exe"},
      {R"({"name":"1.2.0","url":"https://r.test/p.exe","signature":"S"})", "1.2.0", "https://r.test/p.exe"},
      {R"({"version":"vv1.2.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","url":"https://r.test/p","signature":"S"})",
       "1.2.0", "https://r.test/p"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://r.test/a","signature":"S"}}})",
       "1.2.0", "https://r.test/a"},
      {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://r.test/a","signature":"S"},
          "windows-x86_64-nsis":{"url":"https://r.test/b","signature":"S"}}})",
       "1.2.0", "https://r.test/b"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://r.test/a","signature":"S"}}})",
       "1.2.0",
       "None of the fallback platforms [\"windows-x86_64-nsis\", \"windows-x86_64\"] were found in the "
       "response "
       "`platforms` object"},
      {R"({"version":"1.2.0"})", nullptr, "the `url` field was not set on the updater response"},
      {R"({"version":"1.2.0","url":"https://r.test/p"})", nullptr,
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.2.0","signature":"S"})", nullptr,
       "the `url` field was not set on the updater response"},
      {R"({"url":"https://r.test/p","signature":"S"})", nullptr,
       "the `version` field was not set on the updater response"},
      {R"({"version":1,"url":"https://r.test/p","signature":"S"})", nullptr,
       "invalid type: the `version` field is not a string"},
      {R"({"version":"1.2.0","platforms":[],"url":"https://r.test/p","signature":"S"})", nullptr,
       "invalid type: the `platforms` field is not an object"},
      {R"({"version":"1.2.0","url":"https://","signature":"S"})", nullptr,
       "the `url` field of the updater response is not a URL: empty host"},
      {R"({"version":)", nullptr, "the updater response is not valid JSON"},
      {R"([1,2])", nullptr, "the updater response is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_update_manifest(c.body);
    if (!c.version) {
      ASSERT_FALSE(manifest) << c.body;
      EXPECT_EQ(manifest.error(), c.outcome) << c.body;
      continue;
    }
    ASSERT_TRUE(manifest) << c.body << ": " << manifest.error();
    EXPECT_EQ(manifest->version, c.version);
    // Flat manifests need no platforms object; platform_entry then returns the top-level url.
    auto entry = platform_entry(*manifest, keys);
    // Compares either the chosen URL or the error text with the single expected string.
    EXPECT_EQ(entry ? entry->url : entry.error(), c.outcome) << c.body;
  }
}

// Numeric parts compare as numbers (beta.2 < beta.11, 1.0.2 < 1.0.10), and any prerelease ranks
// below its release.
TEST(UpdaterVersionOrder, FollowsSemanticVersionPrecedence) {
  // Each version ranks below the next.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.2",
                             "1.0.10",      "1.2.0",         "2.0.0"};
  // Writing `i + 1 < size` checks each neighbouring pair, 11 comparisons for 12 entries.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    // Returns a Result because either string might fail to parse as a version.
    auto order = compare_versions(ascending[i], ascending[i + 1]);
    ASSERT_TRUE(order);
    EXPECT_EQ(*order, std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata after '+' is ignored for precedence, in both these comparisons.
  EXPECT_EQ(*compare_versions("1.0.2+build.5", "1.0.2"), std::strong_ordering::equal);
  EXPECT_EQ(*compare_versions("1.0.2+a", "1.0.2+b"), std::strong_ordering::equal);
}

// A release server the engine reaches through the fetch interface.
struct FakeServer {
  // A set transport_error makes the client fail as a connection failure would. Otherwise status
  // and body are returned as the HTTP response.
  struct Answer {
    std::optional<std::string> transport_error;
    int status = 200;
    std::string body;
  };
  // Keyed by the exact URL string; no prefix matching.
  std::map<std::string, Answer> answers;
  // Every call in order, with the headers sent, so tests can check the first or last request.
  std::vector<std::pair<std::string, HttpHeaders>> requests;

  // The lambda captures `this`, so the returned client must not outlive the FakeServer. The limits
  // argument is ignored.
  HttpClient client() {
    return {[this](const std::string& url, const HttpHeaders& headers,
                   const HttpLimits&) -> Result<HttpResponse> {
      requests.emplace_back(url, headers);
      auto it = answers.find(url);
      // An unknown URL is an ordinary 404 answer, not a transport error, so it counts as a non-2xx
      // response.
      if (it == answers.end()) return HttpResponse{404, ""};
      if (it->second.transport_error) return fail(*it->second.transport_error);
      return HttpResponse{it->second.status, it->second.body};
    }};
  }
};

class UpdaterCheck : public ::testing::Test {
 protected:
  // Current version 1.0.2 on the Windows target, whose NSIS key the canned manifest below matches.
  UpdateContext context() {
    return {.current_version = "1.0.2", .target = windows_update_target(), .http = server_.client()};
  }
  Result<std::optional<Update>> check(std::vector<std::string> endpoints) {
    // The check succeeds with the signature "SIG" under the key "K", so it passes the signature on
    // as text without verifying it.
    return check_for_update({.endpoints = std::move(endpoints), .pubkey = "K"}, context());
  }
  // Puts the entry only under windows-x86_64-nsis, the first fallback key for the Windows target.
  static std::string manifest(std::string_view version) {
    return R"({"version":")" + std::string(version) +
           R"(","platforms":{"windows-x86_64-nsis":{"url":"https://r.test/p.exe","signature":"SIG"}}})";
  }
  FakeServer server_;
};

// 204 and any version not above 1.0.2 (an equal one after stripping 'v' or build metadata, or a
// lower one) give no update. A higher prerelease is offered, a 'v' prefix is stripped from the
// offered version, and any 2xx such as 203 is read as a manifest.
TEST_F(UpdaterCheck, DecidesFromTheServersAnswer) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> offered;  // the update's version, when one is offered
  } cases[] = {
      {204, "", std::nullopt},
      {200, manifest("1.0.2"), std::nullopt},
      {200, manifest("v1.0.2"), std::nullopt},
      {200, manifest("1.0.1"), std::nullopt},
      {200, manifest("1.0.2+build.9"), std::nullopt},
      {200, manifest("1.0.3-beta.1"), "1.0.3-beta.1"},
      {200, manifest("v1.1.0"), "1.1.0"},
      {203, manifest("2.0.0"), "2.0.0"},
  };
  for (const auto& c : cases) {
    server_.answers["https://r.test/latest.json"] = {std::nullopt, c.status, c.body};
    auto result = check({"https://r.test/latest.json"});
    ASSERT_TRUE(result) << c.body << ": " << result.error();
    ASSERT_EQ(result->has_value(), c.offered.has_value()) << c.body;
    if (c.offered) {
      EXPECT_EQ((*result)->version, *c.offered);
      EXPECT_EQ((*result)->current_version, "1.0.2");
      EXPECT_EQ((*result)->download_url, "https://r.test/p.exe");
      EXPECT_EQ((*result)->signature, "SIG");
    }
  }
  // The check asks for JSON and names itself in User-Agent.
  ASSERT_FALSE(server_.requests.empty());
  EXPECT_EQ(server_.requests.front().second,
            (HttpHeaders{{"Accept", "application/json"}, {"User-Agent", "shell-updater/2.10.1"}}));
}

TEST_F(UpdaterCheck, TriesTheNextEndpointAndReportsWhatWentWrong) {
  // Nothing remembered: a non-2xx answer is only a reason to go on.
  server_.answers["https://a.test/x"] = {std::nullopt, 500, "oops"};
  // The 500 and the 404 are both non-2xx, so there is no remembered error and the generic message
  // is returned.
  auto none = check({"https://a.test/x", "https://b.test/missing"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Could not fetch a valid release JSON from the remote");

  // The last remembered error wins; an answer that reads ends the search.
  server_.answers["https://c.test/x"] = {"connection refused", 0, ""};
  server_.answers["https://d.test/x"] = {std::nullopt, 200, "not json"};
  server_.answers["https://e.test/x"] = {std::nullopt, 200, manifest("not-a-version")};
  // c remembers its transport error, d replaces it with the JSON error, and a's 500 adds nothing,
  // so d's error is reported.
  auto failed = check({"https://c.test/x", "https://d.test/x", "https://a.test/x"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the updater response is not valid JSON");
  // The manifest parses but its version does not, and that version error is what is returned.
  auto bad_version = check({"https://c.test/x", "https://e.test/x"});
  ASSERT_FALSE(bad_version);
  EXPECT_EQ(bad_version.error(), "invalid version \"not-a-version\": expected major.minor.patch");

  server_.answers["https://f.test/x"] = {std::nullopt, 200, manifest("1.1.0")};
  // A later good endpoint wins, and the earlier transport error is discarded.
  auto found = check({"https://c.test/x", "https://f.test/x"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.1.0");

  // No matching platform is the check's answer, not a reason to try further.
  server_.answers["https://g.test/x"] = {
      std::nullopt, 200,
      R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://r.test/a","signature":"S"}}})"};
  // g answers with a valid manifest for other platforms only; that error is returned and f, which
  // would succeed, is never used.
  auto no_platform = check({"https://g.test/x", "https://f.test/x"});
  ASSERT_FALSE(no_platform);
  EXPECT_TRUE(no_platform.error().starts_with("None of the fallback platforms")) << no_platform.error();
}

// The download asks for octet-stream. A non-2xx status becomes an error naming the code and its
// reason phrase.
TEST_F(UpdaterCheck, DownloadAsksForBytesAndReportsTheStatus) {
  Update update{.version = "1.1.0", .current_version = "1.0.2", .download_url = "https://r.test/p.exe"};
  server_.answers["https://r.test/p.exe"] = {std::nullopt, 200, "MZ..."};
  auto bytes = download_update(update, context());
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "MZ...");
  EXPECT_EQ(server_.requests.back().second,
            (HttpHeaders{{"Accept", "application/octet-stream"}, {"User-Agent", "shell-updater/2.10.1"}}));

  update.download_url = "https://r.test/gone";
  auto missing = download_update(update, context());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Download request failed with status: 404 Not Found");
}

// Each kind is recognised by a leading signature. The MSI compound-file header needs all 8 bytes,
// and 4 are not enough. The four-byte "PK00" marker followed by a local header counts as zip, but
// "PK00" alone does not. On Windows an ELF header is refused.
TEST(UpdaterPackageKind, ByTheFirstBytes) {
  using std::string_view;
  const UpdateTarget win = windows_update_target();
  struct Case {
    string_view bytes;
    std::optional<PackageKind> kind;
  } cases[] = {
      {string_view("PK\x03\x04rest", 8), PackageKind::zip},
      {string_view("PK\x05\x06", 4), PackageKind::zip},
      {string_view("PK\x07\x08", 4), PackageKind::zip},
      {string_view("PK00PK\x03\x04", 8), PackageKind::zip},
      {"MZ\x90", PackageKind::exe},
      {string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00", 9), PackageKind::msi},
      {string_view("\xD0\xCF\x11\xE0", 4), std::nullopt},
      {"PK00", std::nullopt},
      {"M", std::nullopt},
      {"", std::nullopt},
      {"\x7F"
       "ELF",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = package_kind(c.bytes, win);
    if (c.kind) {
      ASSERT_TRUE(kind) << kind.error();
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error(), "invalid updater binary format");
    }
  }
  // The literal is split because "\x7FELF" would otherwise be read as one longer hex escape. On
  // Linux only ELF is accepted, so MZ fails.
  EXPECT_EQ(*package_kind("\x7F"
                          "ELF\x02",
                          linux_update_target()),
            PackageKind::elf);
  EXPECT_FALSE(package_kind("MZ", linux_update_target()));
}

// The NSIS parameters are the fixed switches followed by each argument quoted by
// windows_quote_argument. The file is passed through unchanged.
TEST(UpdaterHandOver, WindowsParameterTexts) {
  EXPECT_EQ(nsis_launch("C:\\T\\setup.exe", {"--flag", "value"}).parameters,
            "/P /R /UPDATE /ARGS --flag value");
  EXPECT_EQ(nsis_launch("C:\\T\\setup.exe", {}).parameters, "/P /R /UPDATE /ARGS");
  EXPECT_EQ(nsis_launch("C:\\T\\setup.exe", {"a b"}).parameters, "/P /R /UPDATE /ARGS \"a b\"");
  EXPECT_EQ(nsis_launch("C:\\T\\setup.exe", {}).file, "C:\\T\\setup.exe");

  // Quotes are added only for empty text or text with blanks or tabs. Backslashes are doubled only
  // where a quote follows. "C:\my dir\" becomes "C:\my dir\\" so that the last backslash does not
  // escape the closing quote, while a\b c keeps its single backslash.
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"C:\\dir\\", "C:\\dir\\"},
      {"", "\"\""},
      {"with blank", "\"with blank\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"x \\\\", "\"x \\\\\\\\\""},
      {"back\\\"quote", "\"back\\\\\\\"quote\""},
      {"a\\b c", "\"a\\b c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_quote_argument(c.arg), c.quoted) << c.arg;

  // msiexec is found under the given Windows folder in System32, and the package path is quoted.
  // The argument list is quoted as a whole for LAUNCHAPPARGS, with inner quotes doubled: --flag
  // and "a b" become "--flag ""a b""".
  WindowsLaunch msi = msiexec_launch("C:\\Windows", "C:\\Users\\Me\\Temp\\u 1\\p.msi", {"--flag", "a b"});
  EXPECT_EQ(msi.file, "C:\\Windows\\System32\\msiexec.exe");
  EXPECT_EQ(msi.parameters,
            "/i \"C:\\Users\\Me\\Temp\\u 1\\p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\"--flag \"\"a b\"\"\"");
}

// Keys and signatures made by the minisign tool in a private folder.
class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite. An ASSERT here returns only from this function. -W creates keys
  // without a password so the tool needs no input.
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "wendro-minisign-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created folder's name.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    for (const char* name : {"good", "other"}) {
      ASSERT_EQ(run("minisign -G -W -p " + path(std::string(name) + ".pub") + " -s " +
                    path(std::string(name) + ".key")),
                0);
    }
    // Starts with MZ so that the signed package reads as an exe on Windows.
    write("package.exe", "MZ\x90 the installer's bytes");
    // Without -x the signature goes to package.exe.minisig, which the tests read back. -l below
    // makes the legacy, non-prehashed form.
    ASSERT_EQ(
        run("minisign -S -s " + path("good.key") + " -m " + path("package.exe") + " -t 'release 1.1.0'"), 0);
    ASSERT_EQ(run("minisign -S -l -s " + path("good.key") + " -m " + path("package.exe") + " -x " +
                  path("legacy.minisig") + " -t 'release 1.1.0'"),
              0);
    ASSERT_EQ(run("minisign -S -s " + path("other.key") + " -m " + path("package.exe") + " -x " +
                  path("other.minisig")),
              0);
    // A real executable as the Linux package: started with a path, it creates that file.
    fs::copy_file("/usr/bin/touch", dir_ / "touch.bin");
    ASSERT_EQ(run("minisign -S -s " + path("good.key") + " -m " + path("touch.bin")), 0);
  }
  // Removes the whole folder, including everything the install tests read from it.
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Output is discarded, and the raw std::system status is returned; 0 means the command
  // succeeded.
  static int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
  static std::string path(const std::string& name) { return (dir_ / name).string(); }
  static void write(const std::string& name, std::string_view bytes) {
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    // Reads the whole file as binary bytes.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string package() { return read("package.exe"); }

  // Shared by all tests of this suite and of UpdaterInstall, which inherits the suite setup.
  static inline fs::path dir_;
};

TEST_F(Minisign, AcceptsOnlyTheUpdatersOwnUntouchedSignatures) {
  // The key and the signatures are Base64 of the complete .pub and .minisig file texts.
  const std::string key = b64(read("good.pub"));
  const std::string prehashed = read("package.exe.minisig");
  const std::string legacy = read("legacy.minisig");
  ASSERT_TRUE(read_minisign_signature(prehashed)->prehashed);
  ASSERT_FALSE(read_minisign_signature(legacy)->prehashed);

  auto good = verify_minisign_base64(package(), key, b64(prehashed));
  EXPECT_TRUE(good) << good.error();
  auto old_form = verify_minisign_base64(package(), key, b64(legacy));
  EXPECT_TRUE(old_form) << old_form.error();

  // Another key has another id.
  auto other_id = verify_minisign_base64(package(), key, b64(read("other.minisig")));
  ASSERT_FALSE(other_id);
  EXPECT_TRUE(other_id.error().starts_with("the signature was made with the key ")) << other_id.error();

  // Another key behind the right id.
  auto good_key = read_minisign_public_key(read("good.pub")).value();
  auto forged = good_key;
  forged.key = read_minisign_public_key(read("other.pub"))->key;
  auto wrong_key = verify_minisign(package(), forged, read_minisign_signature(prehashed).value());
  ASSERT_FALSE(wrong_key);
  EXPECT_EQ(wrong_key.error(), "the signature does not match the package");

  for (const std::string* sig : {&prehashed, &legacy}) {
    std::string tampered = package();
    // Flipping the lowest bit of the last byte changes the package by one bit.
    tampered.back() ^= 1;
    auto changed = verify_minisign_base64(tampered, key, b64(*sig));
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "the signature does not match the package");
  }

  std::string comment = prehashed;
  std::size_t at = comment.find("release 1.1.0");
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "release 1.1.0"; changing the trusted comment breaks the global signature
  // even though the file signature still matches.
  comment.replace(at, 13, "release 9.9.9");
  auto relabelled = verify_minisign_base64(package(), key, b64(comment));
  ASSERT_FALSE(relabelled);
  EXPECT_EQ(relabelled.error(), "the signature's trusted comment does not verify");
}

// Undecodable Base64, plain text, a public key file and a signature cut in half are all rejected
// while the signature text is being read.
TEST_F(Minisign, RefusesWhatIsNotMinisign) {
  const std::string key = b64(read("good.pub"));
  const std::string sig = read("package.exe.minisig");
  struct Case {
    std::string signature_base64;
    const char* error_start;
  } cases[] = {
      {"!!not base64!!", "invalid minisign signature: invalid Base64"},
      {b64("just some text\n"), "invalid minisign signature: expected"},
      {b64(read("good.pub")), "invalid minisign signature: expected"},
      {b64(sig.substr(0, sig.size() / 2)), "invalid minisign signature: expected"},
  };
  for (const auto& c : cases) {
    auto result = verify_minisign_base64(package(), key, c.signature_base64);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
  }
  std::string bad_alg = sig;
  // The first newline ends the untrusted comment line, so the replacement overwrites the first
  // four Base64 characters of the signature line.
  std::size_t line = bad_alg.find('\n') + 1;
  bad_alg.replace(line, 4, "ABCD");  // decodes to other algorithm bytes
  auto alg = verify_minisign_base64(package(), key, b64(bad_alg));
  EXPECT_FALSE(alg);

  // A key file whose key line decodes to only three bytes is rejected before the signature is
  // considered.
  auto no_key = verify_minisign_base64(package(), b64("untrusted comment: x\nAAAA\n"), b64(sig));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), "invalid minisign public key: the key line is not an Ed25519 key");
}

TEST_F(Minisign, VerifyPackageChecksTheSignatureBeforeTheKind) {
  // Only pubkey matters to verify_package here; the endpoints are left empty.
  const UpdaterConfig config{.endpoints = {}, .pubkey = b64(read("good.pub"))};
  Update update{.version = "1.1.0", .signature = b64(read("package.exe.minisig"))};
  auto kind = verify_package(package(), update, config, windows_update_target());
  ASSERT_TRUE(kind) << kind.error();
  EXPECT_EQ(*kind, PackageKind::exe);

  // Signed, but not a package this target can start.
  auto linux_kind = verify_package(package(), update, config, linux_update_target());
  ASSERT_FALSE(linux_kind);
  EXPECT_EQ(linux_kind.error(), "invalid updater binary format");

  update.signature = b64(read("other.minisig"));
  // With the other key's signature the key-id error is returned instead of a kind.
  auto unsigned_kind = verify_package(package(), update, config, windows_update_target());
  ASSERT_FALSE(unsigned_kind);
  EXPECT_TRUE(unsigned_kind.error().starts_with("the signature was made with the key "));
}

// Each test gets a fresh temp folder, while the signed files come from the suite folder.
class UpdaterInstall : public Minisign {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wendro-install-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    temp_ = tmpl;
    server_.answers["https://r.test/touch.bin"] = {std::nullopt, 200, read("touch.bin")};
    // The first 4096 bytes of the signed program, so its signature no longer matches.
    server_.answers["https://r.test/cut.bin"] = {std::nullopt, 200, read("touch.bin").substr(0, 4096)};
    update_ = {.version = "1.1.0",
               .current_version = "1.0.2",
               .download_url = "https://r.test/touch.bin",
               .signature = b64(read("touch.bin.minisig"))};
  }
  void TearDown() override { fs::remove_all(temp_); }

  // Linux target, because the package is the copied ELF program.
  UpdateContext context() {
    return {.current_version = "1.0.2", .target = linux_update_target(), .http = server_.client()};
  }
  Result<void> install(const InstallHooks::Start& start) {
    return install_update(update_, config_, context(), {.temp_dir = temp_, .start = start});
  }
  // Lists only the entries directly in temp_, which is enough to show that nothing was left
  // behind.
  std::vector<fs::path> left_in_temp() const {
    return {fs::directory_iterator(temp_), fs::directory_iterator()};
  }

  FakeServer server_;
  fs::path temp_;
  Update update_;
  UpdaterConfig config_{.endpoints = {}, .pubkey = b64(read("good.pub"))};
};

// Bad signatures, a short package and a 404 must all fail before anything is written to temp_, and
// the start hook is never called.
TEST_F(UpdaterInstall, WritesNothingUnlessThePackageIsSignedAndWhole) {
  int starts = 0;
  auto start = [&](const fs::path&, PackageKind) -> Result<void> {
    ++starts;
    return {};
  };
  struct Case {
    const char* what;
    std::string url;
    std::string signature;
  } cases[] = {
      {"another key", "https://r.test/touch.bin", b64(read("other.minisig"))},
      {"not minisign", "https://r.test/touch.bin", b64("hello")},
      {"cut short", "https://r.test/cut.bin", b64(read("touch.bin.minisig"))},
      {"missing", "https://r.test/none.bin", b64(read("touch.bin.minisig"))},
  };
  for (const auto& c : cases) {
    update_.download_url = c.url;
    update_.signature = c.signature;
    auto result = install(start);
    EXPECT_FALSE(result) << c.what;
    EXPECT_TRUE(left_in_temp().empty()) << c.what;
  }
  EXPECT_EQ(starts, 0);
}

TEST_F(UpdaterInstall, HandsOverToAPrivateCopyAndCleansUpWhenTheStartFails) {
  fs::path seen;
  // Checks that the start sees an owner-only (0700) folder and file holding the exact downloaded
  // bytes, then fails so that cleanup can be observed.
  auto refuse = [&](const fs::path& package, PackageKind kind) -> Result<void> {
    seen = package;
    EXPECT_EQ(kind, PackageKind::elf);
    EXPECT_EQ(fs::status(package.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(package).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ifstream in(package, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), read("touch.bin"));
    return fail("exec format error");
  };
  auto refused = install(refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "exec format error");
  // The package sits one folder below temp_, and that folder is removed after the failed start.
  EXPECT_EQ(seen.parent_path().parent_path(), temp_);
  EXPECT_TRUE(left_in_temp().empty());

  // The real start: the copied program runs detached with the program's arguments.
  const fs::path marker = temp_ / "installer-ran";
  DesktopPort port;
  ThreadLoop loop;  // the port's main loop; the start crosses to it
  // A detached handle with no app behind it, using the GTK desktop port.
  const AppHandle app = AppHandle::make_detached(nullptr, &port);
  Updater updater;
  updater.args = {marker.string()};
  auto started =
      install([&](const fs::path& package, PackageKind) { return start_package(app, updater, package); });
  ASSERT_TRUE(started) << started.error();
  // Polls up to 200 times at 25 ms, about 5 seconds, because the program runs detached.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(fs::exists(marker));
}

// Without desktop services the start fails with a fixed message, and the desktop's own failure is
// returned with its OS reason after the same prefix.
TEST(UpdaterStart, AWorkerStartsThroughTheMainThreadAndSaysWhyItCannot) {
  ThreadLoop loop;
  Updater updater;
  // A port without desktop services.
  NullPort bare;
  auto started =
      start_package(AppHandle::make_detached(nullptr, &bare), updater, "/nonexistent/wendro-update");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "could not start the update: starting a program is not available here");

  // The port's own refusal reaches the caller with the reason.
  DesktopPort port;
  started = start_package(AppHandle::make_detached(nullptr, &port), updater,
                          temp_folder() / "wendro-no-such-update");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("could not start the update: "), std::string::npos);
  EXPECT_NE(started.error().find("No such file"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace wendro::updater
