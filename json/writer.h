// The writer's one JSON layout: two-space indentation, ": " after
// keys, "{}" and "[]" for empty containers, no line end after the last brace,
// non-ASCII as UTF-8, the short escape set, and the shortest round-trip doubles.
#pragma once

#include <cstddef>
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

// How the text of long arrays is shared out among threads by the form of
// write_json below. The defaults suit lists of small records; the tests make
// them small, so that small documents are cut too.
struct ParallelLayout {
  // Threads that make text; 0: one fewer than the processors, at most three,
  // at least one.
  unsigned workers = 0;
  // An array of at least this many elements is cut into chunks of
  // consecutive elements, each made by one of the threads.
  std::size_t min_elements = 4096;
  std::size_t chunk_elements = 2048;
  // A chunk ends early once its text holds this many bytes, and before an
  // element that would take it beyond twice as many: the calling thread
  // writes the rest of that chunk as it writes the rest.
  std::size_t chunk_bytes = std::size_t{1} << 20;
  // Chunks made ahead of the one the sink takes next: with the limits above,
  // what bounds the memory of the text in hand.
  std::size_t window = 8;
};

// Writes the same text to `sink` as the form above, its long arrays made on a
// few threads of their own while the calling thread, the only one that calls
// `sink`, hands over the text before them. Where no thread can be started,
// writes it as the form above does. Stops at the first piece the sink refuses
// and returns false, errno as the sink left it. What a thread throws
// (std::bad_alloc) is thrown here. Every thread it started has ended when it
// returns or throws.
bool write_json(const Node& value, const std::function<bool(std::string_view)>& sink,
                const ParallelLayout& parallel_layout);

}  // namespace json
