// Writer of the data file's JSON layout: two-space indentation, ": " after
// keys, "{}" and "[]" for empty containers, no line end after the last brace,
// non-ASCII as UTF-8, the short escape set, and the shortest round-trip doubles.
#pragma once

#include <string>

#include "ledger/json_document.h"

namespace ledger {

std::string write_json(const Node& value);
inline std::string write_json(const Document& doc) { return write_json(doc.root()); }

}  // namespace ledger
