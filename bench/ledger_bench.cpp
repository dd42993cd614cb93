// Load, save and balance of the generated ledgers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_ledgers.h"
#include "json/writer.h"
#include "ledger/conflict_copies.h"
#include "ledger/content_hash.h"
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

// The floor of a load, which no reader of the file can beat: opening the file
// and reading it whole, in the pieces the load reads, and hashing its bytes as
// the load does for the change check of the next save.
void BM_ReadAndHash(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  const std::string path = bench::ledger_path(records);
  constexpr std::size_t kPiece = 256 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  for (auto _ : state) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ledger::ContentHasher hasher;
    ssize_t n = 0;
    while (fd >= 0 && (n = ::read(fd, buffer.get(), kPiece)) > 0) {
      hasher.add({buffer.get(), static_cast<std::size_t>(n)});
    }
    benchmark::DoNotOptimize(hasher.hash());
    if (fd >= 0) ::close(fd);
    const auto stop = Clock::now();
    if (fd < 0 || n < 0) {
      state.SkipWithError("ledger not read");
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
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << json::write_json(bench::cached_ledger(records));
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

// The floor of a save, which no crash-safe save of the same bytes can beat:
// the file's bytes, held in memory, written to a new file in one call, flushed
// to disk, renamed over the old file, and the directory flushed so that the
// rename is on disk too. Each is given the same pause before it as a save.
void BM_WriteFlushRename(benchmark::State& state) {
  const std::int64_t records = state.range(0);
  std::ifstream in(bench::ledger_path(records), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string directory = bench::ledger_directory();
  const std::string path = directory + "/floor-" + std::to_string(records) + ".json";
  const std::string temporary = path + ".new";
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::string_view left = bytes;
    while (fd >= 0 && !left.empty()) {
      const ssize_t n = ::write(fd, left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    bool ok = fd >= 0 && left.empty() && ::fdatasync(fd) == 0;
    if (fd >= 0) ::close(fd);
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    const auto stop = Clock::now();
    if (!ok) {
      state.SkipWithError("the bytes could not be written");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  std::remove(path.c_str());
  set_bytes(state, records);
}

// The layout alone, made piece by piece and dropped: the part of saving that
// is the program's own work; on one thread, or its lists made on a few
// threads as a save makes it.
void time_layout(benchmark::State& state, bool in_parallel) {
  const std::int64_t records = state.range(0);
  const json::Document& doc = bench::cached_ledger(records);
  const auto drop = [](std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    return true;
  };
  for (auto _ : state) {
    if (in_parallel) {
      json::write_json(doc.root(), drop, json::ParallelLayout{});
    } else {
      json::write_json(doc.root(), drop);
    }
  }
  set_bytes(state, records);
}
void BM_Serialize(benchmark::State& state) {
  time_layout(state, false);
}
void BM_SerializeInParallel(benchmark::State& state) {
  time_layout(state, true);
}

void BM_Balance(benchmark::State& state) {
  const json::Document& doc = bench::cached_ledger(state.range(0));
  for (auto _ : state) {
    double balance = ledger::balance(doc.root());
    benchmark::DoNotOptimize(balance);
  }
}

// Looking at the data file's folder for a sync tool's conflict copies, as
// every start-up and every save does, in a folder of `state.range(0)` other
// files and no copy. The files' names all begin with the data file's, so
// that each is tried against every form of the table: the most a name costs.
void BM_LookAtFolder(benchmark::State& state) {
  const std::string folder = bench::ledger_directory() + "/crowded-folder";
  std::filesystem::create_directories(folder);
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    std::ofstream(folder + "/accounting_data.backup-" + std::to_string(i) + ".json");
  }
  const std::string path = folder + "/accounting_data.json";
  for (auto _ : state) {
    const std::vector<ledger::ConflictCopy> copies = ledger::read_conflict_copies(path);
    if (!copies.empty()) {
      state.SkipWithError("a conflict copy where there is none");
      break;
    }
  }
  std::filesystem::remove_all(folder);
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t records : bench::kSizes) b->Arg(records);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Load)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_ReadAndHash)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Save)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_WriteFlushRename)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_SaveMerging)->Apply(sizes)->UseManualTime();
BENCHMARK(BM_Serialize)->Apply(sizes);
BENCHMARK(BM_SerializeInParallel)->Apply(sizes)->UseRealTime();
BENCHMARK(BM_Balance)->Apply(sizes);
BENCHMARK(BM_LookAtFolder)->Arg(10'000)->Unit(benchmark::kMillisecond);
