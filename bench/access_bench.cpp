// One access check of a plugin command, admitted and refused, with the allocations it makes.
// Goal: at most 300 ns per check, and no allocation when it refuses ("goal_ratio" = ns / 300).
// Beside it, building the capability table, which the configuration thread does before the window starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/alloc_counter.h"
#include "config/access_tables.h"
#include "config/origins.h"
#include "platform/access/access.h"
#include "platform/url/url.h"

namespace wendro {
namespace {

// Builds the access authority once, on the first call, from the manifest table and the capability
// table. If the capability table fails to build, its error is printed and the process exits with
// 1, so no benchmark runs without an authority. Every later call returns the same shared pointer.
std::shared_ptr<AccessAuthority>& authority() {
  static std::shared_ptr<AccessAuthority> built = [] {
    Result<CapabilityTable> table = build_capability_table();
    if (!table) {
      std::fprintf(stderr, "capability table: %s\n", table.error().c_str());
      std::exit(1);
    }
    return build_access_authority(build_manifest_table(), std::move(table).value());
  }();
  return built;
}

// Parses the text into a remote call origin. Text that does not parse prints its error and exits
// with 1, rather than timing a check against some other origin.
CallOrigin page(std::string text) {
  Result<url::Url> parsed = url::parse_url(text);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\n", text.c_str(), parsed.error().c_str());
    std::exit(1);
  }
  return CallOrigin::remote(std::move(parsed).value());
}

void run_check(benchmark::State& state, std::string_view name, const CallOrigin& origin,
               std::string_view window, AccessDecision::Kind expected) {
  const AccessAuthority& access = *authority();
  // One untimed check comes first. If its kind differs from the expected one, the benchmark is
  // skipped with an error, so no timing is reported for a decision path other than the one named.
  if (access.check_plugin_call(name, window, "main", origin).kind != expected) {
    state.SkipWithError("unexpected decision");
    return;
  }
  // The allocation count and the steady clock are read once around the whole loop, and each
  // difference is divided by the iteration count. For example, 3000 ns over 10 iterations gives
  // 300 ns and a goal_ratio of 1.0, and 0 new allocations gives allocs_per_check 0.
  const std::size_t allocations_before = g_allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The decision is kept through DoNotOptimize so that the check itself cannot be dropped from
    // the loop.
    AccessDecision decision = access.check_plugin_call(name, window, "main", origin);
    benchmark::DoNotOptimize(decision);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double iterations = static_cast<double>(state.iterations());
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
  state.counters["allocs_per_check"] =
      static_cast<double>(g_allocations.load() - allocations_before) / iterations;
  state.counters["goal_ratio"] = ns / 300.0;
}

void BM_AdmittedProduction(benchmark::State& state) {
  run_check(state, "plugin:event|emit_to", page(std::string(PRODUCTION_ORIGIN) + "/app"), "main",
            AccessDecision::Kind::admitted);
}
BENCHMARK(BM_AdmittedProduction);

// Two patterns fail before the beta entry matches, twice over: the longest scan of the table.
void BM_AdmittedBetaDoubledKey(benchmark::State& state) {
  run_check(state, "plugin:window|is_maximized", page(std::string(BETA_ORIGIN) + "/app?x=1#y"), "main",
            AccessDecision::Kind::admitted);
}
BENCHMARK(BM_AdmittedBetaDoubledKey);

void BM_AdmittedLocal(benchmark::State& state) {
  run_check(state, "plugin:event|listen", CallOrigin::local(), "main", AccessDecision::Kind::admitted);
}
BENCHMARK(BM_AdmittedLocal);

void BM_RefusedUnknownKey(benchmark::State& state) {
  run_check(state, "plugin:window|set_title", page(std::string(PRODUCTION_ORIGIN) + "/app"), "main",
            AccessDecision::Kind::refused);
}
BENCHMARK(BM_RefusedUnknownKey);

// Every URL pattern of the key is tested and fails.
void BM_RefusedForeignOrigin(benchmark::State& state) {
  run_check(state, "plugin:event|listen", page(std::string(DEV_ORIGIN) + "/app"), "main",
            AccessDecision::Kind::refused);
}
BENCHMARK(BM_RefusedForeignOrigin);

void BM_RefusedOtherWindow(benchmark::State& state) {
  // Uses the same command and production origin as the other cases, but the window argument is
  // "other" instead of "main".
  run_check(state, "plugin:event|listen", page(std::string(PRODUCTION_ORIGIN) + "/app"), "other",
            AccessDecision::Kind::refused);
}
BENCHMARK(BM_RefusedOtherWindow);

void BM_BuildCapabilityTable(benchmark::State& state) {
  // The manifests are built once outside the loop, so only building the capability table from them
  // is timed. The result is reported in microseconds.
  const ManifestTable manifests = build_manifest_table();
  for (auto _ : state) {
    Result<CapabilityTable> table = build_capability_table(manifests);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_BuildCapabilityTable)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wendro

BENCHMARK_MAIN();
