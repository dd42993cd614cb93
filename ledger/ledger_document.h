// The ledger document as this program makes it: the fresh one, and the memory
// the reader sets aside for a ledger's text.
#pragma once

#include <cstddef>

#include "json/document.h"
#include "json/reader.h"

namespace ledger {

// {"income": [], "expense": []}
json::Document fresh_document();

// The reader's options for a ledger's text of `size` bytes.
json::ReadOptions read_options(std::size_t size);

}  // namespace ledger
