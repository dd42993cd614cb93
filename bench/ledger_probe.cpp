// Two checks on a data file, each in a process of its own:
//   ledger_probe round-trip FILE  loads FILE and writes it back in memory; exits
//                                 1 unless the written bytes equal the file's.
//   ledger_probe peak-memory FILE loads FILE as the program does at start-up and
//                                 prints "<peak resident bytes> <file bytes>".
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "json/writer.h"
#include "ledger/data_file.h"
#include "ledger/operations.h"

namespace {

int round_trip(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ledger::LoadResult result = ledger::read_data_file(path);
  if (result.status != ledger::LoadStatus::loaded) {
    std::fprintf(stderr, "%s: not loaded\n", path.c_str());
    return 1;
  }
  const std::string written = json::write_json(result.document);
  if (written != bytes) {
    std::size_t at = 0;
    while (at < written.size() && at < bytes.size() && written[at] == bytes[at]) ++at;
    std::fprintf(stderr, "%s: written text differs from the file at byte %zu\n", path.c_str(), at);
    return 1;
  }
  return 0;
}

int peak_memory(const std::string& path) {
  const ledger::LoadResult result = ledger::read_data_file(path);
  if (result.status != ledger::LoadStatus::loaded) {
    std::fprintf(stderr, "%s: not loaded\n", path.c_str());
    return 1;
  }
  volatile double balance = ledger::balance(result.document.root());  // touch every record
  (void)balance;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld %llu\n", static_cast<long long>(usage.ru_maxrss) * 1024,
              static_cast<unsigned long long>(std::filesystem::file_size(path)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "round-trip") return round_trip(argv[2]);
  if (argc == 3 && std::string_view(argv[1]) == "peak-memory") return peak_memory(argv[2]);
  std::fprintf(stderr, "usage: ledger_probe round-trip|peak-memory FILE\n");
  return 2;
}
