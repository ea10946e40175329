// The key watch's path for a keystroke while push-to-talk is armed for another key: the keycode looked
// up, the hook rule applied, nothing sent. It runs for every key the user types anywhere on the desktop,
// so it must stay a handful of instructions with no allocation and no lock.
//
//   ptt_hook_bench                      Google Benchmark: ns per keystroke and allocations
//   ptt_hook_bench --calls=N            exactly N keystrokes, for bench/run-ptt-hook-callgrind
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/alloc_counter.h"
#include "platform/linux/x_keysyms.h"
#include "ptt/ptt_hook.h"

namespace wendro::ptt {
namespace {

using gtk::keycode_table;
using gtk::KeycodeTable;

constexpr unsigned long kF8 = 0xffc5;
constexpr unsigned long kF9 = 0xffc6;
constexpr int kF8Keycode = 74;
constexpr int kF9Keycode = 75;

// A keyboard map with F8 and F9 at their usual keycodes, armed for F8.
KeycodeTable& armed_table() {
  static KeycodeTable table = [] {
    unsigned long keysyms[256] = {};
    keysyms[kF8Keycode - 8] = kF8;
    keysyms[kF9Keycode - 8] = kF9;
    KeycodeTable t = keycode_table(8, 248, keysyms, 1);
    ptt_vk.store(*key_code_for_name("F8"));
    ptt_enabled.store(true);
    ptt_key_down.store(false);
    return t;
  }();
  return table;
}

// What the watch does for one raw key event; kept out of line so callgrind can count it alone.
[[gnu::noinline]] void keystroke(const KeycodeTable& table, int keycode, KeyAction action) {
  const std::uint32_t vk = table[static_cast<std::size_t>(keycode)];
  if (vk != 0) ptt_hook_proc(vk, action);
}

void BM_NonMatchingKey(benchmark::State& state) {
  const KeycodeTable& table = armed_table();
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    keystroke(table, kF9Keycode, KeyAction::down);
    keystroke(table, kF9Keycode, KeyAction::up);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["allocs_per_key"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations() * 2);
}
BENCHMARK(BM_NonMatchingKey);

[[gnu::noinline]] void run_calls(long calls) {
  const KeycodeTable& table = armed_table();
  for (long i = 0; i < calls; ++i)
    keystroke(table, kF9Keycode, (i & 1) != 0 ? KeyAction::up : KeyAction::down);
}

}  // namespace
}  // namespace wendro::ptt

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--calls=", 8) == 0) {
    wendro::ptt::armed_table();  // set up outside the counted calls
    const std::size_t before = g_allocations.load();
    wendro::ptt::run_calls(std::atol(argv[1] + 8));
    if (g_allocations.load() != before) {
      std::fprintf(stderr, "ptt_hook_bench: the non-matching path allocated\n");
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
