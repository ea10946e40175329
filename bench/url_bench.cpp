// URL parsing speed on a realistic corpus (bench/url_bench_corpus.txt): origins, pages, deep links, long
// queries and international hosts. "time_per_url" is the figure bench/run-url-bench compares with the
// reference on node.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/url/url.h"

namespace {

// category -> URLs; URL_BENCH_CORPUS overrides the file next to this source.
const std::map<std::string, std::vector<std::string>>& corpus() {
  static const auto data = [] {
    std::map<std::string, std::vector<std::string>> out;
    const char* env = std::getenv("URL_BENCH_CORPUS");
    std::string path =
        env ? env
            : std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/url_bench_corpus.txt";
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      auto space = line.find(' ');
      if (space == std::string::npos) continue;
      out[line.substr(0, space)].push_back(line.substr(space + 1));
      out["all"].push_back(line.substr(space + 1));
    }
    if (out.empty()) {
      std::fprintf(stderr, "url_bench: no corpus at %s\n", path.c_str());
      std::exit(1);
    }
    return out;
  }();
  return data;
}

void run(benchmark::State& state, const std::string& category, bool with_href) {
  const auto& urls = corpus().at(category);
  for (auto _ : state) {
    for (const auto& u : urls) {
      auto r = wendro::url::parse_url(u);
      if (!r) state.SkipWithError(("does not parse: " + u).c_str());
      if (with_href) {
        std::string h = r->href();
        benchmark::DoNotOptimize(h);
      }
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * urls.size()));
  // Shown as seconds per URL with an SI prefix ("250n" is 250 ns).
  state.counters["time_per_url"] =
      benchmark::Counter(static_cast<double>(state.iterations() * urls.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void register_all() {
  for (const char* c : {"all", "origin", "page", "deeplink", "query", "idn"}) {
    benchmark::RegisterBenchmark((std::string("parse_url/") + c).c_str(),
                                 [c](benchmark::State& s) { run(s, c, false); });
  }
  benchmark::RegisterBenchmark("parse_url_href/all", [](benchmark::State& s) { run(s, "all", true); });
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
