// Label globs and the configured URL patterns tested against parsed URLs, with the allocations they make.
// The refused paths must allocate nothing ("allocs_per_test" = 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/alloc_counter.h"
#include "config/origins.h"
#include "platform/url/label_pattern.h"
#include "platform/url/url.h"
#include "platform/url/url_pattern.h"

namespace wendro {
namespace {

// Unwraps a result, or prints "what: error" to stderr and exits with status 1. A broken pattern or
// URL therefore stops the whole binary before any benchmark is timed.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", what, r.error().c_str());
    std::exit(1);
  }
  return std::move(r).value();
}

// Compilation and a first check happen before `before` is read, so their allocations are not
// counted. `allocs_per_test` is loop allocations divided by iterations: zero allocations over
// 1,000,000 iterations gives 0.
void run_label(benchmark::State& state, const char* pattern, const char* label, bool expected) {
  const LabelPattern p = must(LabelPattern::compile(pattern), pattern);
  // Returning the void result of `SkipWithError` leaves before the loop and the counter, so a
  // wrong answer is reported, never timed.
  if (p.matches(label) != expected) return state.SkipWithError("unexpected answer");
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    bool m = p.matches(label);
    benchmark::DoNotOptimize(m);
  }
  state.counters["allocs_per_test"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

void BM_LabelMainMatches(benchmark::State& state) {
  run_label(state, "main", "main", true);
}
BENCHMARK(BM_LabelMainMatches);
void BM_LabelMainRefusesOther(benchmark::State& state) {
  run_label(state, "main", "other", false);
}
BENCHMARK(BM_LabelMainRefusesOther);
void BM_LabelGlob(benchmark::State& state) {
  // Under the usual glob reading, "[0-9]" takes '4', "*" takes "2-popup" and "-?" takes "-x", so
  // the expected answer is true.
  run_label(state, "win-[0-9]*-?", "win-42-popup-x", true);
}
BENCHMARK(BM_LabelGlob);

// Both the pattern and the URL are prepared once outside the timing, so only `test` is measured.
void run_origin(benchmark::State& state, const std::string& pattern, const std::string& input,
                bool expected) {
  const OriginPattern p = must(OriginPattern::compile(pattern), pattern.c_str());
  const url::Url u = must(url::parse_url(input), input.c_str());
  auto first = p.test(u);
  // A `test` call that itself returns an error counts as an unexpected answer, just like a wrong
  // boolean.
  if (!first.ok() || *first != expected) return state.SkipWithError("unexpected answer");
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    auto r = p.test(u);
    benchmark::DoNotOptimize(r);
  }
  state.counters["allocs_per_test"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// These are built during static initialisation, before `main` runs any benchmark.
const std::string kProduction = std::string(PRODUCTION_ORIGIN) + "/**";
const std::string kBeta = std::string(BETA_ORIGIN) + "/**";

void BM_ProductionAdmitsApp(benchmark::State& state) {
  run_origin(state, kProduction, std::string(PRODUCTION_ORIGIN) + "/app", true);
}
BENCHMARK(BM_ProductionAdmitsApp);

void BM_ProductionAdmitsLongUrl(benchmark::State& state) {
  run_origin(state, kProduction, std::string(PRODUCTION_ORIGIN) + "/app/channels/1234/messages?around=99#m-7",
             true);
}
BENCHMARK(BM_ProductionAdmitsLongUrl);

void BM_BetaAdmits(benchmark::State& state) {
  run_origin(state, kBeta, std::string(BETA_ORIGIN) + "/app?x=1", true);
}
BENCHMARK(BM_BetaAdmits);

// The beta page meets the production pattern first in every capability entry: the common refusal.
void BM_ProductionRefusesBeta(benchmark::State& state) {
  // Only the origin differs from the admitted case, so this measures the refusal at the origin
  // comparison.
  run_origin(state, kProduction, std::string(BETA_ORIGIN) + "/app", false);
}
BENCHMARK(BM_ProductionRefusesBeta);

void BM_ProductionRefusesHttp(benchmark::State& state) {
  // Same host and path as the production case, with only the scheme changed.
  run_origin(state, kProduction, "http://" + std::string(PRODUCTION_HOST) + "/app", false);
}
BENCHMARK(BM_ProductionRefusesHttp);

void BM_ProductionRefusesPort(benchmark::State& state) {
  // Adds an explicit port to an otherwise admitted origin.
  run_origin(state, kProduction, std::string(PRODUCTION_ORIGIN) + ":8443/app", false);
}
BENCHMARK(BM_ProductionRefusesPort);

// For comparison: a pathname that needs the regular-expression engine.
void BM_RegexpGroupAdmits(benchmark::State& state) {
  // In source "\\d+" is the pattern text "\d+", a group of one or more digits.
  run_origin(state, std::string(PRODUCTION_ORIGIN) + "/app/:id(\\d+)",
             std::string(PRODUCTION_ORIGIN) + "/app/1234", true);
}
BENCHMARK(BM_RegexpGroupAdmits);

// Times compilation including its allocations. No allocation counter is kept and the result is not
// checked for success.
void BM_CompileConfiguredPattern(benchmark::State& state) {
  for (auto _ : state) {
    auto p = OriginPattern::compile(kProduction);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_CompileConfiguredPattern);

}  // namespace
}  // namespace wendro

BENCHMARK_MAIN();
