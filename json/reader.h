// The JSON reader.
//
// Accepts RFC 8259 JSON plus the bare tokens NaN, Infinity and -Infinity, in
// strict UTF-8 without a byte-order mark, with nothing but white space around
// the one top-level value. Objects keep their member order; a member name that
// occurs more than once is kept once, at its first place, with its last value.
// Integers stay integers (those beyond 64 bits keep their exact digits).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "json/document.h"

namespace json {

// Documents nested deeper than this are refused rather than risk unbounded work.
inline constexpr std::size_t kMaxDepth = 1000;

// Fills up to `room` bytes at `into` with the next bytes of the input; returns
// how many, 0 at its end, or a negative number when it cannot be read.
using ReadSome = std::function<std::ptrdiff_t(char* into, std::size_t room)>;

// Counts of what the reader did on the way, which show its fast paths at work.
struct ReadReport {
  // Objects read by comparing their text with the records' layout (the first
  // record read teaches it, to every list of records at its depth; each depth
  // has a layout of its own).
  std::size_t records_by_layout = 0;
  // Runs of a string's plain bytes found a byte at a time, rather than sixteen
  // bytes at a time (json/string_scan.h).
  std::size_t bytewise_runs = 0;
  // Lists that kept the block the reader gathered them in
  // (`ReadOptions::lists_in_place`).
  std::size_t lists_in_place = 0;
};

// How the reader goes through its input and sizes its memory. The verdict and
// the document never depend on these: only memory and speed do.
struct ReadOptions {
  // The input is read and scanned a chunk of at most this many bytes at a time
  // (a single token longer than that makes its chunk longer).
  std::size_t chunk_size = std::size_t{256} * 1024;
  // Whether like objects in a list are read by their layout (json/record_layout.h);
  // the plain reading, without it, is what it is tested against.
  bool records_by_layout = true;
  // Whether a long list keeps the block the reader gathered its elements in
  // (json/tree_builder.h); the plain build, which copies every list into the
  // document, is what it is tested against.
  bool lists_in_place = true;
  // Memory set aside at once for the document's values and texts; more is
  // taken as it is needed. 0: as many bytes as the text has.
  std::size_t document_bytes = 0;
  // Values the reader holds in its open containers before it makes more room.
  std::size_t open_values = 0;
  // Where the reader's counts go, when anywhere.
  ReadReport* report = nullptr;
};

// Parses the input that `read` gives, piece by piece, so that the whole text is
// never held in memory; `size` is its expected length (for sizing memory).
// Returns nothing when the text is not accepted or cannot be read.
std::optional<Document> parse_json(const ReadSome& read, std::size_t size,
                                   const ReadOptions& options = {});

// The same, of a text in memory.
std::optional<Document> parse_json(std::string_view text, const ReadOptions& options = {});

}  // namespace json
