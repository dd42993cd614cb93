// Load, save and balance of the generated ledgers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "bench/bench_ledgers.h"
#include "json/writer.h"
#include "ledger/data_file.h"
#include "ledger/operations.h"

namespace {

using Clock = std::chrono::steady_clock;

void set_bytes(benchmark::State& state, std::int64_t records) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(
                                                   bench::ledger_path(records))));
}

// Reading the file and parsing it into the document, as at start-up. The
// document is freed outside the timed part.
void BM_Load(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const std::string path = bench::ledger_path(records);
  for (auto _ : state) {
    std::optional<ledger::LoadResult> result;
    const auto start = Clock::now();
    result.emplace(ledger::read_data_file(path));
    const auto stop = Clock::now();
    if (result->status != ledger::LoadStatus::loaded) {
      state.SkipWithError("ledger not loaded");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  set_bytes(state, records);
}

// Saves of a record added to the ledger of `state.range(0)` records, as the
// program saves: the lock, the check that the file is still what was last
// written, the document written to a temporary file that is flushed to disk
// and renamed over the old one. With `another_copy`, another copy saves a
// record of its own first (not timed), so that each timed save reads the file
// again and adds its record to what it holds.
void time_saves(benchmark::State& state, bool another_copy) {
  const std::int64_t records = state.range(0);
  const std::string path =
      bench::ledger_directory() + "/saved-" + std::to_string(records) + ".json";
  ledger::write_data_file(bench::cached_ledger(records), path);
  ledger::DataFile file(path), other(path);
  json::Document doc = file.load();
  json::Document others = other.load();
  for (auto _ : state) {
    if (another_copy) {
      ledger::append_record(others, ledger::kExpense, "01.01.2024", 1, "");
      other.save(others);
    }
    ledger::append_record(doc, ledger::kIncome, "01.01.2024", 1, "");
    // A copy that saves again at once gives other copies their turn first:
    // not part of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    file.save(doc);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::remove(path.c_str());
  set_bytes(state, records);
}

void BM_Save(benchmark::State& state) {
  time_saves(state, false);
}
void BM_SaveMerging(benchmark::State& state) {
  time_saves(state, true);
}

// The layout alone, made piece by piece as the save makes it and dropped: the
// part of saving that is the program's own work.
void BM_Serialize(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const json::Document& doc = bench::cached_ledger(records);
  const auto drop = [](std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    return true;
  };
  for (auto _ : state) json::write_json(doc.root(), drop);
  set_bytes(state, records);
}

void BM_Balance(benchmark::State& state) {
  const json::Document& doc = bench::cached_ledger(state.range(0));
  for (auto _ : state) {
    double balance = ledger::balance(doc.root());
    benchmark::DoNotOptimize(balance);
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t records : bench::kSizes) b->Arg(records);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Load)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Save)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_SaveMerging)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Serialize)->Apply(sizes);
BENCHMARK(BM_Balance)->Apply(sizes);
