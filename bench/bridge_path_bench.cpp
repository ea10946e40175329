// The shell's own share of one call on the main thread, without the engine: a request as the port hands
// it over (the headers a page's fetch carries, a "{}" body), decoded, delivered from the production
// origin, dispatched and answered with the response the port gives back to the engine. The engine's own
// work per request is the echo floor of bridge_bench; this is what comes on top of it. Run it under
// callgrind for instructions (`valgrind --tool=callgrind build/<dir>/bench/bridge_path_bench
// --benchmark_filter=...`), which do not depend on what else the machine is doing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/alloc_counter.h"
#include "commands/dispatch.h"
#include "config/origins.h"
#include "log/log.h"
#include "platform/bridge/bridge.h"
#include "platform/bridge/delivery.h"
#include "platform/bridge/invoke_key.h"
#include "platform/bridge/ipc_transport.h"

namespace wendro {
namespace {

// The headers WebKitGTK hands the scheme handler for a call from the page's core script.
port::Headers call_headers() {
  return {
      {"Origin", "https://wendro.test"},
      {"Referer", "https://wendro.test/app"},
      {"Content-Type", "application/json"},
      {"Shell-Callback", "3735928559"},
      {"Shell-Error", "4022250974"},
      {"Shell-Invoke-Key", invoke_key()},
      {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Wendro/1.0.2"},
      {"Accept", "*/*"}};
}

port::SchemeRequest call_request(const port::Headers& headers, std::string_view name) {
  port::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + std::string(name);
  request.headers = headers;
  request.read_body = [](std::size_t) { return std::optional<std::string>("{}"); };
  request.webview_label = "main";
  return request;
}

// The product's context, with the shell's commands behind the dispatcher and the log in a folder of its own.
const BridgeContext& product_context() {
  static const BridgeContext context = [] {
    static const auto folder =
        std::filesystem::temp_directory_path() / ("wendro-bridge-path-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    LogHooks hooks;
    hooks.exe_path = [] { return folder / "wendro"; };
    set_log_hooks(std::move(hooks));
    BridgeContext c;
    c.app = AppHandle::make_detached();
    const ProductOrigins origins = product_origins();
    c.page_hosts = origins.page_hosts;
    c.command_origins = compile_command_origins(origins.command_origin_patterns);
    c.shell_commands = [](InvokeCall& call) { return dispatch_command(call); };
    return c;
  }();
  return context;
}

// One call from the handler's entry to the port's response, as install_bridge runs it for a small body.
void one_call(const BridgeContext& context, const port::SchemeRequest& request, port::SchemeResponse& out) {
  IpcDecoded decoded = decode_ipc_request(request);
  auto* message = std::get_if<InvokeMessage>(&decoded);
  if (!message || !parse_call_args(*message)) std::abort();
  deliver_invoke(context, std::move(*message),
                 [&out](InvokeResponse response) { out = ipc_response(response); });
}

void run_path(benchmark::State& state, std::string_view name, std::string_view expected_body) {
  const BridgeContext& context = product_context();
  const port::Headers headers = call_headers();
  port::SchemeResponse out;
  one_call(context, call_request(headers, name), out);
  if (out.body != expected_body) {
    state.SkipWithError(("unexpected answer: " + out.body).c_str());
    return;
  }
  const std::size_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    // The port builds the request from the engine's: part of the shell's share.
    one_call(context, call_request(headers, name), out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["allocs_per_call"] = static_cast<double>(g_allocations.load() - allocations_before) /
                                      static_cast<double>(state.iterations());
}

// The command the bridge bench times: its log line included.
void BM_ShellVersion(benchmark::State& state) {
  run_path(state, "wendro_get_shell_version", "\"1.0.2\"");
}
BENCHMARK(BM_ShellVersion);

// The same path without the command's body: a name the dispatcher does not know.
void BM_NotFound(benchmark::State& state) {
  run_path(state, "wendro_get_shell_versioN", "\"Command wendro_get_shell_versioN not found\"");
}
BENCHMARK(BM_NotFound);

}  // namespace
}  // namespace wendro

BENCHMARK_MAIN();
