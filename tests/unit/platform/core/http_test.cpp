/*
 * Exercises the curl-backed HTTP clients against local python3 servers, each started once per
 * suite. One server is plain HTTP and covers GET behaviour: headers, statuses, redirects, body and
 * stall limits, and refusal of plain http. The other is a TLS server whose certificate chains to a
 * root made in a temporary folder, and it receives JSON POSTs. start_server forks python3 with a
 * script and reads the port the script prints first; the fixtures keep the pid and port in static
 * members, so every test of a suite shares one server until TearDownTestSuite kills and reaps it.
 */
#include "platform/core/http.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace wendro {
namespace {

// A loopback HTTP server in python3 that ends by itself after a minute.
constexpr const char* kServer = R"PY(
import http.server, sys, threading, time, os
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def send(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        p = self.path
        if p == "/headers":
            self.send(200, ("%s|%s" % (self.headers.get("User-Agent"), self.headers.get("Accept"))).encode())
        elif p.startswith("/status/"):
            self.send(int(p[8:]), b"status body")
        elif p == "/big":
            self.send(200, b"x" * (2 * 1024 * 1024))
        elif p == "/chunked-big":
            self.send_response(200)
            self.end_headers()
            for _ in range(64):
                self.wfile.write(b"y" * 65536)
        elif p == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            time.sleep(8)
        elif p == "/redirect-file":
            self.send_response(302)
            self.send_header("Location", "file:///etc/passwd")
            self.end_headers()
        elif p == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/headers")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send(404, b"")
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
s.daemon_threads = True
print(s.server_address[1], flush=True)
threading.Timer(60, lambda: os._exit(0)).start()
s.serve_forever()
)PY";

// Starts python3 with a script and its arguments; answers the pid and the port the script prints first.
std::pair<pid_t, int> start_server(const char* script, std::vector<std::string> args = {}) {
  // The child writes to out[1] as its stdout, and the parent reads the printed port from out[0].
  int out[2];
  // Answering port 0 on pipe failure makes the fixture's ASSERT_NE fail.
  if (::pipe(out) != 0) return {-1, 0};
  pid_t pid = ::fork();
  // Child branch: stdout is redirected to the pipe before exec, so the script's first print
  // reaches the parent.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // execvp takes char*, hence the casts; the script goes in through -c, so any extra arguments
    // become sys.argv[1] onward.
    std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>("-c"),
                               const_cast<char*>(script)};
    // args is a by-value copy, so a.data() gives writable pointers that stay valid until execvp
    // replaces the process image.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("python3", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end, so if the child dies before printing, fscanf reaches end
  // of file and the port stays 0 instead of blocking.
  int port = 0;
  FILE* f = ::fdopen(out[0], "r");
  // Blocks until the script prints its port line, which it flushes; anything that is not a number
  // leaves port 0.
  if (std::fscanf(f, "%d", &port) != 1) port = 0;
  // fclose also closes out[0], which fdopen handed to the stream.
  std::fclose(f);
  return {pid, port};
}

// Only positive pids are signalled, so the -1 default of a suite that never started a server does
// nothing; waitpid reaps the child so no zombie remains.
void stop_server(pid_t pid) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
}

// Suite fixture for the plain server, shared by all its tests from SetUpTestSuite to
// TearDownTestSuite.
class HttpLoopback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::tie(pid_, port_) = start_server(kServer);
    // A zero port means the script never printed, and the suite's setup stops here.
    ASSERT_NE(port_, 0);
  }
  static void TearDownTestSuite() { stop_server(pid_); }
  static std::string at(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // A fresh client per call, with a default agent and plain http allowed because the loopback
  // server has no TLS.
  static HttpClient client() {
    return curl_http_client({.user_agent = "default-agent/1", .allow_insecure_transport = true});
  }

  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(HttpLoopback, SendsTheHeadersAndHandsBackAnyStatus) {
  auto plain = client().get(at("/headers"), {}, {});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "default-agent/1|*/*");

  // Caller headers override both the configured agent and the default Accept.
  auto asked = client().get(at("/headers"),
                            {{"Accept", "application/json"}, {"User-Agent", "shell-updater/2.10.1"}}, {});
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_EQ(asked->body, "shell-updater/2.10.1|application/json");

  // Non-2xx statuses are results, not errors: r is ok and carries the status as sent.
  for (int status : {204, 299, 404, 500}) {
    auto r = client().get(at("/status/" + std::to_string(status)), {}, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, status);
  }
  // /redirect answers 302 to /headers, so a final 200 shows the client followed it.
  auto followed = client().get(at("/redirect"), {}, {});
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->status, 200);
}

TEST_F(HttpLoopback, EndsTransfersThatBreakALimit) {
  // A 1 MiB body cap and a one-second stall timeout.
  const HttpLimits small{.max_body = 1024 * 1024, .stall_timeout = std::chrono::seconds(1)};
  // /big declares 2 MiB in Content-Length, while /chunked-big sends 64 × 64 KiB = 4 MiB with no
  // length at all; both must fail with the same message naming 1048576.
  for (const char* path : {"/big", "/chunked-big"}) {
    auto r = client().get(at(path), {}, small);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "the response body is larger than 1048576 bytes") << path;
  }
  // /stall promises 100 bytes, sends 7 and then sleeps 8 s; the 1 s stall timeout must end it with
  // an error that names the URL.
  auto stalled = client().get(at("/stall"), {}, small);
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("/stall"), std::string::npos) << stalled.error();

  // The 302 points at a file: URL, and the client must answer an error rather than a response.
  auto file = client().get(at("/redirect-file"), {}, small);
  EXPECT_FALSE(file);
}

TEST_F(HttpLoopback, RefusesPlainHttpUnlessAllowed) {
  // Without allow_insecure_transport, an http URL must fail with the generic sending-request error
  // prefix.
  auto strict = curl_http_client({.user_agent = "a"});
  auto r = strict.get(at("/headers"), {}, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("error sending request for url (")) << r.error();
}

// A loopback HTTPS server with a certificate from a CA made for the test.
constexpr const char* kTlsServer = R"PY(
import http.server, ssl, sys, threading, time, os
cert, key, record = sys.argv[1], sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_POST(self):
        if self.path == "/hang":
            time.sleep(20)
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(record, "wb") as f:
            f.write(self.headers.get("Content-Type", "").encode() + b"\n" + body)
        status = int(self.path.rsplit("/", 1)[1])
        self.send_response(status)
        self.send_header("Content-Length", "5")
        self.end_headers()
        self.wfile.write(b"ignored"[:5])
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
s.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
threading.Timer(60, lambda: os._exit(0)).start()
s.serve_forever()
)PY";

// Suite fixture for the TLS server: it creates a temporary folder, a root CA, an unrelated
// self-signed certificate and a server certificate signed by the root, then starts the script with
// the server's certificate, key and the record file path.
class HttpsPost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    namespace fs = std::filesystem;
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created folder's name
    // afterwards.
    std::string tmpl = (fs::temp_directory_path() / "wendro-https-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The extension file gives the server certificate an IP subjectAltName that matches the URL
    // host 127.0.0.1.
    std::ofstream(dir_ / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    const std::string d = dir_.string() + "/";
    // P-256 EC keys with no passphrase (-nodes), so the script can load its key unattended.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    // Order matters: the CA must exist, and the server CSR must be made, before the CA signs it.
    for (const std::string& cmd : {
             "openssl req -x509" + ec + "-keyout " + d + "ca.key -out " + d +
                 "ca.pem -days 2 -subj /CN=test-root",
             "openssl req -x509" + ec + "-keyout " + d + "other.key -out " + d +
                 "other.pem -days 2 -subj /CN=other",
             "openssl req" + ec + "-keyout " + d + "srv.key -out " + d + "srv.csr -subj /CN=127.0.0.1",
             "openssl x509 -req -in " + d + "srv.csr -CA " + d + "ca.pem -CAkey " + d +
                 "ca.key -CAcreateserial -out " + d + "srv.pem -days 2 -extfile " + d + "san.ext",
         }) {
      // Output is discarded; a nonzero exit status fails setup and names the command.
      ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    }
    // The server writes each POST's Content-Type, a newline and the body to the record path.
    std::tie(pid_, port_) = start_server(kTlsServer, {d + "srv.pem", d + "srv.key", d + "record"});
    ASSERT_NE(port_, 0);
  }
  static void TearDownTestSuite() {
    stop_server(pid_);
    std::filesystem::remove_all(dir_);
  }
  // Reads a whole file from the folder as bytes; a missing file gives an empty string.
  static std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string at(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  static inline std::filesystem::path dir_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
};

TEST_F(HttpsPost, PostsJsonToAServerTheRootSetTrusts) {
  // The client trusts only the PEM text given, here the test root, and waits at most 5 s.
  auto client = curl_json_post_client(read("ca.pem"), std::chrono::seconds(5));
  ASSERT_TRUE(client) << client.error();
  // post_json answers the status as an int, so 500 is a result rather than an error.
  for (int status : {204, 200, 299, 500}) {
    auto r = client->post_json(at("/status/" + std::to_string(status)), R"({"installId":"x"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, status);
  }
  // Each POST overwrites the record, so it holds the last request: the Content-Type the client set
  // and the exact body.
  EXPECT_EQ(read("record"), "application/json\n{\"installId\":\"x\"}");
}

TEST_F(HttpsPost, FailsOnAnUntrustedServerAServerThatNeverAnswersAndPlainHttp) {
  // This root did not sign the server certificate: building the client works, but the request must
  // fail.
  auto untrusted = curl_json_post_client(read("other.pem"), std::chrono::seconds(5));
  ASSERT_TRUE(untrusted) << untrusted.error();
  auto refused = untrusted->post_json(at("/status/204"), "{}");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (")) << refused.error();

  // /hang sleeps 20 s without answering, so the 1.5 s timeout must end it with an error naming the
  // URL.
  auto client = curl_json_post_client(read("ca.pem"), std::chrono::milliseconds(1500));
  ASSERT_TRUE(client);
  auto hung = client->post_json(at("/hang"), "{}");
  ASSERT_FALSE(hung);
  EXPECT_NE(hung.error().find("/hang"), std::string::npos) << hung.error();

  // A plain http URL must fail for the JSON client.
  auto plain = client->post_json("http://127.0.0.1:" + std::to_string(port_) + "/status/204", "{}");
  EXPECT_FALSE(plain);

  // An empty root set is refused when the client is built, not at the first request.
  auto empty = curl_json_post_client("", std::chrono::seconds(5));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "the built-in root certificate set holds no certificate");
}

}  // namespace
}  // namespace wendro
