// The writer's one JSON layout: two-space indentation, ": " after
// keys, "{}" and "[]" for empty containers, no line end after the last brace,
// non-ASCII as UTF-8, the short escape set, and the shortest round-trip doubles.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/document.h"

namespace json {

std::string write_json(const Node& value);
inline std::string write_json(const Document& doc) {
  return write_json(doc.root());
}

// Writes the same text in consecutive pieces of a few hundred kilobytes to
// `sink`, so that no copy of the whole text is held. Stops at the first piece
// the sink refuses (returns false), and then returns false.
bool write_json(const Node& value, const std::function<bool(std::string_view)>& sink);

}  // namespace json
