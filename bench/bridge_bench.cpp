// Bridge round trip: wendro_get_shell_version through the whole bridge (scheme, key, origin, admission,
// dispatcher, the command's log line, answer) and plugin:app|version, the same answer through the access
// check and the plugin table without a log line, beside a bare echo scheme on the same webview that answers
// at once with the same response (the floor). The page's clock is too coarse for one call, so each call is
// timed on the native side: in a run of sequential calls the time between two arrivals is one whole round
// trip as the page sees it. Prints p50/p99 and calls/s of sequential calls, the median time of a batch of
// concurrent calls, the CPU time each process spends per call, the page script's own time per call (fetch
// answered in the page itself), and the ratios. Needs a display (run it under xvfb-run). Timing never makes
// it fail: it exits non-zero only when the page or the bridge does not answer.
//
//   xvfb-run -a build/<dir>/bench/bridge_bench [--smoke] [sequential calls [concurrent calls]]

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "commands/dispatch.h"
#include "config/app_config.h"
#include "platform/bridge/bridge.h"
#include "platform/core/app.h"
#include "platform/linux/gtk_port.h"
#include "platform/plugins/core_plugins.h"

namespace {

using namespace wendro;

constexpr std::string_view kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>bridge bench</title></head>"
    "<body>bridge bench</body></html>";

struct Plan {
  int sequential = 20000;  // per path, split into rounds that alternate between the paths
  int rounds = 20;
  int concurrent = 10000;  // per batch
  int concurrent_rounds = 5;
  int warmup = 1000;
};

// CPU time so far of this process (the shell's side: the main thread and the engine's threads in it) and of
// its child processes (the engine's web and network processes, where the page runs), in nanoseconds: the
// sum of their threads' time on a CPU in the scheduler's own account, which is finer than clock ticks.
struct CpuSample {
  std::int64_t shell = 0;
  std::int64_t children = 0;
};

std::int64_t process_cpu_ns(const std::string& pid) {
  std::int64_t total = 0;
  DIR* tasks = opendir(("/proc/" + pid + "/task").c_str());
  if (tasks == nullptr) return 0;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream in("/proc/" + pid + "/task/" + task->d_name + "/schedstat");
    std::int64_t on_cpu = 0;
    if (in >> on_cpu) total += on_cpu;
  }
  closedir(tasks);
  return total;
}

// The children first: the scan of /proc is this process's own work, and is not counted in the phase it ends.
CpuSample cpu_sample() {
  CpuSample out;
  const std::string self = std::to_string(getpid());
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the name may hold spaces, so read after its closing parenthesis.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) out.children += process_cpu_ns(entry->d_name);
  }
  closedir(proc);
  out.shell = process_cpu_ns(self);
  return out;
}

// Arrivals of calls at the native side, in one timeline with the page's phase marks.
class Timeline {
 public:
  enum class Kind : char { echo, shell, plugin, mark };
  struct Event {
    std::int64_t ns;
    Kind kind;
    std::string mark;
    CpuSample cpu;  // marks only
  };

  void add(Kind kind, std::string mark = {}) {
    CpuSample cpu;
    if (kind == Kind::mark) cpu = cpu_sample();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    std::lock_guard lock(mutex_);
    events_.push_back({ns, kind, std::move(mark), cpu});
  }

  // CPU time per call of the phases named `phase` (from their mark to the next one), in nanoseconds.
  CpuSample cpu_per_call_ns(std::string_view phase, std::int64_t calls) const {
    std::lock_guard lock(mutex_);
    CpuSample total;
    const Event* open = nullptr;
    for (const auto& e : events_) {
      if (e.kind != Kind::mark) continue;
      if (open != nullptr) {
        total.shell += e.cpu.shell - open->cpu.shell;
        total.children += e.cpu.children - open->cpu.children;
      }
      open = e.mark == phase ? &e : nullptr;
    }
    if (calls > 0) {
      total.shell /= calls;
      total.children /= calls;
    }
    return total;
  }

  // Round trips of sequential calls of one kind: the gaps between consecutive arrivals inside the phases
  // named `phase`, in microseconds.
  std::vector<double> gaps_us(Kind kind, std::string_view phase) const {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    bool inside = false;
    std::int64_t last = -1;
    for (const auto& e : events_) {
      if (e.kind == Kind::mark) {
        inside = e.mark == phase;
        last = -1;
      } else if (inside && e.kind == kind) {
        if (last >= 0) out.push_back(static_cast<double>(e.ns - last) / 1000.0);
        last = e.ns;
      }
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

Timeline& timeline() {
  // Never destroyed: the engine may still hand over a request while the process exits.
  static auto* t = new Timeline;
  return *t;
}

std::string bench_script(const Plan& plan) {
  return "const SEQ = " + std::to_string(plan.sequential / plan.rounds) +
         ", ROUNDS = " + std::to_string(plan.rounds) + ", CONC = " + std::to_string(plan.concurrent) +
         ", CONC_ROUNDS = " + std::to_string(plan.concurrent_rounds) +
         ", WARM = " + std::to_string(plan.warmup) + ";\n" + R"JS(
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
function request(path) {
  const headers = { 'Content-Type': 'application/json', 'Shell-Callback': String(id++), 'Shell-Error': String(id++),
                    'Shell-Invoke-Key': key };
  return fetch('echo://localhost/' + path, { method: 'POST', body: '{}', headers }).then((r) => r.json());
}
const echo = () => request('wendro_get_shell_version');
const shell = () => window.__SHELL__.core.invoke('wendro_get_shell_version');
const plugin = () => window.__SHELL__.core.invoke('plugin:app|version');
const paths = [['echo', echo], ['shell', shell], ['plugin', plugin]];
const mark = (phase) => request('mark/' + phase);
async function sequential(call, n) {
  for (let i = 0; i < n; i++) {
    const v = await call();
    if (v !== '1.0.2') throw new Error('bad answer ' + JSON.stringify(v));
  }
}
async function concurrent(call) {
  const start = performance.now();
  const answers = await Promise.all(Array.from({ length: CONC }, () => call()));
  if (answers.some((v) => v !== '1.0.2')) throw new Error('bad answer');
  return performance.now() - start;
}
await mark('warm');
for (const [, call] of paths) await sequential(call, WARM);
// Alternate in rounds, so that no path gets the quieter part of the run.
for (let r = 0; r < ROUNDS; r++) {
  for (const [name, call] of paths) {
    await mark('seq-' + name);
    await sequential(call, SEQ);
  }
}
// The page's own share of a call: the same loops with fetch answered at once in the page, no native side.
async function pageScript(call, n) {
  const real = window.fetch;
  const answer = new Response('"1.0.2"', { headers: { 'Content-Type': 'application/json', 'Shell-Response': 'ok' } });
  window.fetch = () => Promise.resolve(answer.clone());
  try {
    const start = performance.now();
    await sequential(call, n);
    return (performance.now() - start) * 1000 / n;
  } finally {
    window.fetch = real;
  }
}
// Enough calls that the page clock's millisecond does not matter.
const PAGE_N = Math.max(SEQ, 5000);
const page = {};
for (const [name, call] of paths) page[name] = await pageScript(call, PAGE_N);
// Batches in alternating rounds too; the median batch of each path counts.
const batches = { echo: [], shell: [], plugin: [] };
for (let r = 0; r < CONC_ROUNDS; r++) {
  for (const [name, call] of paths) {
    await mark('conc-' + name);
    batches[name].push(await concurrent(call));
  }
}
await mark('end');
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
const out = { page };
for (const name in batches) out[name] = median(batches[name]);
return out;
)JS";
}

class BenchPlugin : public Plugin {
 public:
  explicit BenchPlugin(Plan plan) : plan_(plan) {}
  std::string_view name() const override { return "bridge-bench"; }

  void webview_created(AppHandle& app, port::Webview& webview) override {
    (void)app;
    (void)webview.register_uri_scheme("bench", [](port::SchemeRequest, port::SchemeResponder respond) {
      port::SchemeResponse r;
      r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      r.body = std::string(kPage);
      respond(std::move(r));
    });
    (void)webview.register_uri_scheme("echo", [](port::SchemeRequest request, port::SchemeResponder respond) {
      if (request.method == "OPTIONS") {
        respond(preflight());
        return;
      }
      if (auto at = request.uri.find("/mark/"); at != std::string::npos) {
        timeline().add(Timeline::Kind::mark, request.uri.substr(at + 6));
      } else {
        timeline().add(Timeline::Kind::echo);
      }
      respond(echo());
    });
  }

  static const port::SchemeResponse& echo() {
    static const port::SchemeResponse answer = ipc_response(answer_of(nlohmann::json("1.0.2")));
    return answer;
  }

  static port::SchemeResponse preflight() {
    port::SchemeResponse r = echo();
    r.body.clear();
    r.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return r;
  }

  void page_load(AppHandle& app, port::Webview& webview, const PageLoadEvent& event) override {
    if (event.kind != PageLoadEvent::Kind::finished || started_) return;
    started_ = true;
    webview.call_async_function(bench_script(plan_), [this, app](Result<std::string> result) {
      if (!result) {
        std::fprintf(stderr, "bridge bench failed in the page: %s\n", result.error().c_str());
        app.request_exit(1);
        return;
      }
      app.request_exit(print(nlohmann::json::parse(*result), plan_) ? 0 : 1);
    });
  }

 private:
  struct Stats {
    double p50 = 0, p99 = 0, per_s = 0;
    std::size_t calls = 0;
  };

  static Stats stats(std::vector<double> gaps) {
    Stats out;
    out.calls = gaps.size();
    if (gaps.empty()) return out;
    std::sort(gaps.begin(), gaps.end());
    auto at = [&](double q) {
      return gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(q * gaps.size()))];
    };
    out.p50 = at(0.50);
    out.p99 = at(0.99);
    double total = 0;
    for (double g : gaps) total += g;
    out.per_s = total > 0 ? gaps.size() / (total / 1e6) : 0;
    return out;
  }

  // Answers false when the native side did not see the calls the page made, so the figures would be wrong.
  static bool print(const nlohmann::json& out, const Plan& plan) {
    const Stats e = stats(timeline().gaps_us(Timeline::Kind::echo, "seq-echo"));
    const Stats s = stats(timeline().gaps_us(Timeline::Kind::shell, "seq-shell"));
    const Stats p = stats(timeline().gaps_us(Timeline::Kind::plugin, "seq-plugin"));
    const auto expected = static_cast<std::size_t>(plan.rounds * (plan.sequential / plan.rounds - 1));
    if (e.calls != expected || s.calls != expected || p.calls != expected) {
      std::fprintf(stderr, "expected %zu timed calls of each path, saw %zu echo, %zu shell and %zu plugin\n",
                   expected, e.calls, s.calls, p.calls);
      return false;
    }
    std::printf("sequential round trips timed on the native clock: %zu of each path\n", e.calls);
    std::printf("shell: wendro_get_shell_version (with its log line); plugin: plugin:app|version (none)\n");
    std::printf("%-30s %11s %11s %11s %7s %7s\n", "", "echo floor", "shell", "plugin", "shell", "plugin");
    auto row = [](const std::string& what, double floor, double shell, double plugin, const char* unit) {
      auto ratio = [floor](double v) { return floor > 0 ? v / floor : 0.0; };
      std::printf("%-30s %8.1f %-2s %8.1f %-2s %8.1f %-2s %6.2fx %6.2fx\n", what.c_str(), floor, unit, shell,
                  unit, plugin, unit, ratio(shell), ratio(plugin));
    };
    row("round trip p50", e.p50, s.p50, p.p50, "us");
    row("round trip p99", e.p99, s.p99, p.p99, "us");
    row("sequential calls/s", e.per_s, s.per_s, p.per_s, "/s");
    row("concurrent batch (median)", out["echo"].get<double>(), out["shell"].get<double>(),
        out["plugin"].get<double>(), "ms");
    row("page script per call", out["page"]["echo"].get<double>(), out["page"]["shell"].get<double>(),
        out["page"]["plugin"].get<double>(), "us");
    // Work rather than time: what the machine's other load does not change much.
    const std::int64_t seq_calls = plan.rounds * (plan.sequential / plan.rounds);
    const std::int64_t conc_calls = static_cast<std::int64_t>(plan.concurrent_rounds) * plan.concurrent;
    for (const auto& [label, phase, calls] :
         {std::tuple{"sequential", "seq-", seq_calls}, std::tuple{"concurrent", "conc-", conc_calls}}) {
      const CpuSample echo_cpu = timeline().cpu_per_call_ns(std::string(phase) + "echo", calls);
      const CpuSample shell_cpu = timeline().cpu_per_call_ns(std::string(phase) + "shell", calls);
      const CpuSample plugin_cpu = timeline().cpu_per_call_ns(std::string(phase) + "plugin", calls);
      row(std::string(label) + ": shell process CPU", echo_cpu.shell / 1000.0, shell_cpu.shell / 1000.0,
          plugin_cpu.shell / 1000.0, "us");
      row(std::string(label) + ": engine processes", echo_cpu.children / 1000.0, shell_cpu.children / 1000.0,
          plugin_cpu.children / 1000.0, "us");
    }
    std::printf("goals: p50 <= 1.2x, calls/s >= 0.8x, concurrent batch <= 1.2x of the floor\n");
    return true;
  }

  Plan plan_;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (const int n = std::atoi(argv[i]); n > 0 && counts.size() < 2) {
      counts.push_back(n);
    } else {
      std::fprintf(stderr, "usage: %s [--smoke] [sequential calls [concurrent calls]]\n", argv[0]);
      return 2;
    }
  }
  Plan plan =
      smoke ? Plan{.sequential = 400, .rounds = 2, .concurrent = 200, .concurrent_rounds = 1, .warmup = 20}
            : Plan{};
  if (!counts.empty()) plan.sequential = counts[0];
  if (counts.size() > 1) plan.concurrent = counts[1];
  plan.sequential = std::max(plan.sequential, plan.rounds * 2);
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
  BridgeRoutes routes = plugin_routes();
  routes.plugins = [plugins = routes.plugins](const AppHandle& app, std::string_view plugin,
                                              std::string_view command, InvokeCall& call) {
    if (plugin == "app" && command == "version") timeline().add(Timeline::Kind::plugin);
    return plugins(app, plugin, command, call);
  };
  builder.install_on_webviews(bridge_installer(std::move(routes)));
  builder.port_factory(gtk::make_gtk_port)
      .invoke_handler([](InvokeCall& call) {
        if (call.name == "wendro_get_shell_version") timeline().add(Timeline::Kind::shell);
        return dispatch_command(call);
      })
      .add_plugin(std::make_unique<BenchPlugin>(plan));
  auto code = run_app(std::move(builder), std::make_shared<const AppConfig>(std::move(*config)));
  if (!code) {
    std::fprintf(stderr, "run_app: %s\n", code.error().c_str());
    exit_process(1);
  }
  exit_process(*code);
}
