// The reader on ledger text (any bytes, as a data file may hold), with the
// writer as its oracle: whatever the reader accepts must come back equal after
// a write and a second read, and writing the re-read document must give the
// very same bytes (streamed to a sink as the save does, the text is the same
// too). Reading the input in short pieces, as the data file is read, and
// scanning it in chunks of a few bytes (so that chunks end after its line
// ends, wherever they stand) must give the same verdict and document as
// reading it whole. The plain reading, without the record path and with every
// list copied into the document, is the reference the fast paths must agree
// with. A document with the ledger's shape is also summed and
// given one more record, as the program does. White space added around the
// text must not change the verdict or the document either.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "ledger/operations.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s\n--- text ---\n%.*s\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

void check_round_trip(const json::Document& doc) {
  const std::string written = json::write_json(doc);
  std::string streamed;  // the form the save hands to the file
  json::write_json(doc.root(), [&](std::string_view piece) {
    streamed += piece;
    return true;
  });
  if (streamed != written) fail("the streamed text differs from the written text", streamed);
  const auto again = json::parse_json(written);
  if (!again) fail("the reader refuses the writer's text", written);
  if (!(*again == doc)) fail("the document changed over a write and a read", written);
  if (json::write_json(*again) != written)
    fail("writing the re-read document gave other bytes", written);
}

// Reads the input as the data file is read, through the piecewise reader, but
// in short pieces of varied length (as a slow device or pipe gives them), and
// scans it in chunks of a few bytes.
std::optional<json::Document> parse_in_pieces(std::string_view input) {
  std::uint32_t state = static_cast<std::uint32_t>(std::hash<std::string_view>()(input)) | 1;
  const json::ReadOptions options{.chunk_size = 1 + state % 13};
  const json::ReadSome read = [&](char* into, std::size_t room) -> std::ptrdiff_t {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t piece = std::min({room, input.size(), std::size_t{1} + state % 97});
    std::memcpy(into, input.data(), piece);
    input.remove_prefix(piece);
    return static_cast<std::ptrdiff_t>(piece);
  };
  return json::parse_json(read, input.size(), options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = json::parse_json(input);
  const auto plain = json::parse_json(
      input, json::ReadOptions{.records_by_layout = false, .lists_in_place = false});
  if (doc.has_value() != plain.has_value() || (doc && !(*doc == *plain))) {
    fail("the fast paths give another verdict or document than the plain reading", input);
  }
  if (doc && json::write_json(*doc) != json::write_json(*plain)) {
    fail("the lists kept in place are written otherwise than the plain build", input);
  }
  const auto pieces = parse_in_pieces(input);
  if (doc.has_value() != pieces.has_value() || (doc && !(*doc == *pieces))) {
    fail("reading in pieces and chunks gives another verdict or document", input);
  }
  // White space around the value changes nothing, but it moves every token
  // against the blocks the scanners read and against the end of the text.
  std::string moved(1 + size % 15, ' ');
  moved.append(input).append(17 + size % 5, '\n');
  const auto shifted = json::parse_json(moved);
  if (doc.has_value() != shifted.has_value() || (doc && !(*doc == *shifted))) {
    fail("white space around the text gives another verdict or document", input);
  }
  if (!doc) return 0;
  check_round_trip(*doc);

  if (ledger::has_ledger_shape(doc->root())) {
    (void)ledger::balance(doc->root());
    // The accepted input is valid UTF-8, so it makes a note as the form would.
    const auto appended = ledger::append_record(*doc, ledger::kExpense, "01.01.2024",
                                                static_cast<double>(size) / 8, input);
    (void)ledger::balance(doc->root());
    check_round_trip(*doc);
    ledger::undo_append(*doc, appended);
    if (!(*doc == *json::parse_json(input)))
      fail("taking the record back changed the document", input);
  }
  return 0;
}
