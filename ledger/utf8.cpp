#include "ledger/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace ledger {

namespace {

bool all_ascii8(const unsigned char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ULL) == 0;
}

// True when the eight bytes at p are four well-formed two-byte sequences
// (U+0080..U+07FF: Cyrillic, Greek, Hebrew, Arabic and Latin letters with marks).
bool four_two_byte_sequences(const unsigned char* p) {
  std::uint64_t word = 0;  // the first byte lowest, on any machine
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, p, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
  }
  // Leads 110xxxxx at the even bytes, continuations 10xxxxxx at the odd ones.
  if ((word & 0xC0E0C0E0C0E0C0E0ULL) != 0x80C080C080C080C0ULL) return false;
  // Leads C0 and C1 (overlong forms) have none of the bits 0x1E.
  const std::uint64_t lead_bits = word & 0x001E001E001E001EULL;
  constexpr std::uint64_t kCarries = 0x0100010001000100ULL;
  return ((lead_bits + 0x00FE00FE00FE00FEULL) & kCarries) == kCarries;
}

// utf8_sequence_length for a sequence within the last three bytes before `end`.
std::size_t short_sequence_length(const unsigned char* p, const unsigned char* end) {
  unsigned char copy[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; p + i < end && i < 4; ++i) copy[i] = p[i];
  return utf8_sequence_length(copy);
}

}  // namespace

bool valid_utf8(const char* data, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* end = p + size;
  while (p < end) {
    if (end - p >= 8 && all_ascii8(p)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (end - p >= 8 && four_two_byte_sequences(p)) {
      p += 8;
      continue;
    }
    // The check reads no further than the first byte that does not fit, so it
    // must not look past `end` for a sequence cut short there.
    const std::size_t length = end - p >= 4 ? utf8_sequence_length(p) : short_sequence_length(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

bool needs_escaping(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return true;
    if (c == 0xED && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return true;
  }
  return false;
}

}  // namespace ledger
