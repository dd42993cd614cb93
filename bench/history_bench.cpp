// Building the history view's model: every record's row, sorted latest date first.
#include <benchmark/benchmark.h>

#include "bench/bench_ledgers.h"
#include "history/history_model.h"

namespace {

void BM_HistoryModel(benchmark::State& state) {
  const json::Document& doc = bench::cached_ledger(state.range(0));
  for (auto _ : state) {
    history::HistoryModel model(doc);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

}  // namespace

BENCHMARK(BM_HistoryModel)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (const std::int64_t records : bench::kSizes) b->Arg(records);
    })
    ->Unit(benchmark::kMillisecond);
