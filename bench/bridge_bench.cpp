// Bridge round trip, measured in the page: 10,000 calls of wendro_get_shell_version through the
// whole bridge (scheme, key, origin, admission, dispatcher, log line, answer), side by side with a
// bare echo scheme on the same webview that answers at once with the same response (the floor).
// Prints p50/p99 of sequential calls (over runs of ten), sequential calls per second, the time of 10,000 concurrent
// calls, and the ratios. Needs a display (run it under xvfb-run).
//
//   xvfb-run -a build/<dir>/bench/bridge_bench [calls]

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/dispatch.h"
#include "config/app_config.h"
#include "platform/bridge/bridge.h"
#include "platform/core/app.h"
#include "platform/linux/gtk_port.h"
#include "platform/plugins/core_plugins.h"

namespace {

using namespace wendro;

constexpr std::string_view kPage = "<!doctype html><html><head><meta charset=utf-8><title>bridge bench</title></head>"
                                   "<body>bridge bench</body></html>";

std::string bench_script(int calls) {
  return R"JS(
const N = )JS" + std::to_string(calls) + R"JS(;
const key = await new Promise((resolve) => {
  const original = window.fetch;
  window.fetch = function (input, init) {
    window.fetch = original;
    resolve(new Headers(init.headers).get('Shell-Invoke-Key'));
    return original.apply(this, arguments);
  };
  window.__SHELL__.core.invoke('wendro_get_shell_version');
});
// The floor: the same request and response shape, answered by a scheme that does nothing else.
let id = 1;
function echo() {
  const headers = { 'Content-Type': 'application/json', 'Shell-Callback': String(id++), 'Shell-Error': String(id++),
                    'Shell-Invoke-Key': key };
  return fetch('echo://localhost/wendro_get_shell_version', { method: 'POST', body: '{}', headers })
    .then((r) => r.json());
}
const shell = () => window.__SHELL__.core.invoke('wendro_get_shell_version');

// The page's clock ticks in whole milliseconds here, so the percentiles are taken over the mean
// time of each run of BATCH sequential calls.
const BATCH = 10;
async function sequential(call, n = N) {
  const runs = Math.floor(n / BATCH);
  const times = new Float64Array(runs);
  const start = performance.now();
  for (let b = 0; b < runs; b++) {
    const t = performance.now();
    for (let i = 0; i < BATCH; i++) {
      const v = await call();
      if (v !== '1.0.2') throw new Error('bad answer ' + JSON.stringify(v));
    }
    times[b] = (performance.now() - t) / BATCH;
  }
  const total = performance.now() - start;
  times.sort();
  return { p50_ms: times[Math.floor(runs * 0.5)], p99_ms: times[Math.floor(runs * 0.99)],
           calls_per_s: (runs * BATCH) / (total / 1000) };
}
async function concurrent(call) {
  const start = performance.now();
  const answers = await Promise.all(Array.from({ length: N }, () => call()));
  if (answers.some((v) => v !== '1.0.2')) throw new Error('bad answer');
  return performance.now() - start;
}
const out = {};
// Warm both paths, then alternate so that neither gets the quieter half of the run.
await sequential(echo, 1000);
await sequential(shell, 1000);
for (const [name, call] of [['echo', echo], ['shell', shell]]) {
  out[name] = await sequential(call);
}
for (const [name, call] of [['echo', echo], ['shell', shell]]) {
  out[name].concurrent_ms = await concurrent(call);
}
return out;
)JS";
}

class BenchPlugin : public Plugin {
 public:
  explicit BenchPlugin(int calls) : calls_(calls) {}
  std::string_view name() const override { return "bridge-bench"; }

  void webview_created(AppHandle& app, port::Webview& webview) override {
    (void)app;
    (void)webview.register_uri_scheme("bench", [](port::SchemeRequest, port::SchemeResponder respond) {
      port::SchemeResponse r;
      r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      r.body = std::string(kPage);
      respond(std::move(r));
    });
    static const port::SchemeResponse echo = ipc_response(answer_of(nlohmann::json("1.0.2")));
    (void)webview.register_uri_scheme("echo", [](port::SchemeRequest request, port::SchemeResponder respond) {
      if (request.method == "OPTIONS") {
        port::SchemeResponse r = echo;
        r.body.clear();
        r.headers.emplace_back("Access-Control-Allow-Headers", "*");
        respond(std::move(r));
        return;
      }
      respond(echo);
    });
  }

  void page_load(AppHandle& app, port::Webview& webview, const PageLoadEvent& event) override {
    if (event.kind != PageLoadEvent::Kind::finished || started_) return;
    started_ = true;
    webview.call_async_function(bench_script(calls_), [app](Result<std::string> result) {
      if (!result) {
        std::fprintf(stderr, "bridge bench failed in the page: %s\n", result.error().c_str());
        app.request_exit(1);
        return;
      }
      print(nlohmann::json::parse(*result));
      app.request_exit(0);
    });
  }

 private:
  static void print(const nlohmann::json& out) {
    const auto& e = out["echo"];
    const auto& s = out["shell"];
    std::printf("%-28s %12s %12s %8s\n", "", "echo floor", "bridge", "ratio");
    auto row = [](const char* what, double floor, double value, const char* unit) {
      std::printf("%-28s %9.3f %-2s %9.3f %-2s %7.2fx\n", what, floor, unit, value, unit, value / floor);
    };
    row("round trip p50 (of 10)", e["p50_ms"].get<double>() * 1000, s["p50_ms"].get<double>() * 1000, "us");
    row("round trip p99 (of 10)", e["p99_ms"].get<double>() * 1000, s["p99_ms"].get<double>() * 1000, "us");
    row("sequential calls/s", e["calls_per_s"].get<double>(), s["calls_per_s"].get<double>(), "/s");
    row("concurrent batch", e["concurrent_ms"].get<double>(), s["concurrent_ms"].get<double>(), "ms");
    std::printf("goals: p50 <= 1.2x, calls/s >= 0.8x, concurrent batch <= 1.2x of the floor\n");
  }

  int calls_;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  auto config = generate_configuration(embedded_content());
  if (!config) {
    std::fprintf(stderr, "configuration: %s\n", config.error().c_str());
    return 1;
  }
  // The bench page is the front end given as a URL, so its calls are local content and admitted.
  auto page = url::parse_url("bench://localhost/index.html");
  config->settings.windows.at(0).url = WindowUrl::external_url(*page);
  config->settings.build.frontend_dist = "bench://localhost";

  Builder builder;
  builder.install_on_webviews(bridge_installer(plugin_routes()));
  builder.port_factory(gtk::make_gtk_port).invoke_handler(dispatch_command).add_plugin(std::make_unique<BenchPlugin>(calls));
  auto code = run_app(std::move(builder), std::make_shared<const AppConfig>(std::move(*config)));
  if (!code) {
    std::fprintf(stderr, "run_app: %s\n", code.error().c_str());
    exit_process(1);
  }
  exit_process(*code);
}
