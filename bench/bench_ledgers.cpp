#include "bench/bench_ledgers.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "ledger/data_file.h"

namespace bench {

namespace {

std::string& directory_slot() {
  static std::string directory = ".";
  return directory;
}

}  // namespace

void set_ledger_directory(std::string directory) {
  directory_slot() = std::move(directory);
}

const std::string& ledger_directory() {
  return directory_slot();
}

std::string ledger_path(std::int64_t records) {
  return ledger_directory() + "/ledger-" + std::to_string(records) + ".json";
}

const json::Document& cached_ledger(std::int64_t records) {
  static std::map<std::int64_t, json::Document> loaded;
  auto found = loaded.find(records);
  if (found != loaded.end()) return found->second;
  ledger::LoadResult result = ledger::read_data_file(ledger_path(records));
  if (result.status != ledger::LoadStatus::loaded) {
    throw std::runtime_error("no usable ledger at " + ledger_path(records));
  }
  return loaded.emplace(records, std::move(result.document)).first->second;
}

}  // namespace bench
