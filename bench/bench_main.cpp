// Runs the benchmarks on the generated ledgers in --ledgers=DIR (default: the
// current directory), named "ledger-<N>.json".
#include <benchmark/benchmark.h>

#include <cstring>
#include <string_view>

#include "bench/bench_ledgers.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  constexpr std::string_view kOption = "--ledgers=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kOption)) {
      bench::set_ledger_directory(std::string(arg.substr(kOption.size())));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
