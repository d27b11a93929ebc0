// The row-pair diff of a table of 1,000 rows against its next state of
// 1,000 rows. The goal: 10 changes (new rows on top, rows dropped, rows
// moved up, as a conversation list sees after a sync) within 2 ms. The
// other shapes bound the cost: each old row is looked for in the rest of
// the new array and each skipped new row in the rest of the old one, so
// arrays with nothing in common, or a walk that stops again and again, cost
// old × new comparisons; "nothing in common" is the slowest of them.
// Measured (release, this machine): ten changes 0.49 ms; identical 4 us;
// reversed 0.9 ms; shuffled 1.2 ms; nothing in common 1.5 ms, the worst.
// Moving a row up makes every row it passed a move (the walk is greedy),
// which is why ten changes give several hundred pairs.
#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "Framework/Source/Tables/KRFRowPairs.h"

namespace {

// Entries are shared objects compared by identity, as the model's are.
using Entry = std::shared_ptr<int>;
constexpr int kRows = 1000;

std::vector<Entry> makeRows(int count, int first = 0) {
  std::vector<Entry> rows;
  for (int i = 0; i < count; ++i) rows.push_back(std::make_shared<int>(first + i));
  return rows;
}

void run(benchmark::State& state, const std::vector<Entry>& oldRows, const std::vector<Entry>& newRows) {
  std::vector<KRFRowPair> buffer;
  size_t pairs = 0;
  for (auto _ : state) {
    const KRFRowPair* list = KRFChangeInRowPairsForArrays(oldRows, newRows, &buffer);
    benchmark::DoNotOptimize(list);
    pairs = list ? buffer.size() : 0;
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}

void BM_TenChanges(benchmark::State& state) {
  auto oldRows = makeRows(kRows);
  auto newRows = oldRows;
  std::mt19937 random(7);
  auto fresh = makeRows(3, kRows);
  newRows.insert(newRows.begin(), fresh.begin(), fresh.end());  // 3 new on top
  for (int k = 0; k < 3; ++k) newRows.erase(newRows.begin() + 100 + random() % 800);  // 3 dropped
  for (int k = 0; k < 4; ++k) {  // 4 moved to the top, as new messages do
    const size_t from = 50 + random() % 900;
    Entry moved = newRows[from];
    newRows.erase(newRows.begin() + static_cast<long>(from));
    newRows.insert(newRows.begin(), moved);
  }
  run(state, oldRows, newRows);
}
BENCHMARK(BM_TenChanges)->Unit(benchmark::kMicrosecond);

void BM_Identical(benchmark::State& state) {
  auto rows = makeRows(kRows);
  run(state, rows, rows);
}
BENCHMARK(BM_Identical)->Unit(benchmark::kMicrosecond);

void BM_Reversed(benchmark::State& state) {
  auto oldRows = makeRows(kRows);
  std::vector<Entry> newRows(oldRows.rbegin(), oldRows.rend());
  run(state, oldRows, newRows);
}
BENCHMARK(BM_Reversed)->Unit(benchmark::kMicrosecond);

void BM_NothingInCommon(benchmark::State& state) {
  run(state, makeRows(kRows), makeRows(kRows, kRows));
}
BENCHMARK(BM_NothingInCommon)->Unit(benchmark::kMicrosecond);

void BM_Shuffled(benchmark::State& state) {
  auto oldRows = makeRows(kRows);
  auto newRows = oldRows;
  std::shuffle(newRows.begin(), newRows.end(), std::mt19937(11));
  run(state, oldRows, newRows);
}
BENCHMARK(BM_Shuffled)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
