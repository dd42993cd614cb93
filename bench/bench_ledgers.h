// The generated ledgers the benchmarks run on, and the sizes they come in.
#pragma once

#include <cstdint>
#include <string>

#include "json/document.h"

namespace bench {

// Record counts of the generated ledgers.
inline constexpr std::int64_t kSizes[] = {1'000, 100'000, 1'000'000};

// Directory holding "ledger-<N>.json" files; set once by main from --ledgers=DIR.
void set_ledger_directory(std::string directory);
const std::string& ledger_directory();

// Path of the ledger with `records` records.
std::string ledger_path(std::int64_t records);

// The ledger with `records` records, loaded once and kept for the whole run.
// Throws std::runtime_error when the file is missing or unreadable.
const json::Document& cached_ledger(std::int64_t records);

}  // namespace bench
